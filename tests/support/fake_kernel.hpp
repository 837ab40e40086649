// A scripted stand-in for the kernel behind the socket seam. Each request that a socket sends is
// recorded and answered by the next scripted responder; its datagrams are queued on that socket.
#pragma once

#include <linux/netlink.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "netlink/socket.hpp"

namespace ifreport::testing {

struct Datagram {
  std::vector<std::byte> bytes;
  std::uint32_t sender = 0;  // 0 is the kernel
};

struct SentRequest {
  std::vector<std::byte> bytes;
  std::uint32_t port = 0;  // of the socket that sent it

  [[nodiscard]] nlmsghdr Header() const {
    nlmsghdr header{};
    std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof(header)));
    return header;
  }
  [[nodiscard]] std::uint32_t sequence() const { return Header().nlmsg_seq; }
};

class FakeKernel {
 public:
  using Responder = std::function<std::vector<Datagram>(const SentRequest&)>;

  // Answers the next request that reaches the kernel.
  void Answer(Responder responder) { responders_.push_back(std::move(responder)); }

  netlink::SocketFactory Factory() {
    return [this]() -> std::unique_ptr<netlink::Socket> {
      if (refuse_sockets) {
        return nullptr;
      }
      ++sockets_opened;
      return std::make_unique<FakeSocket>(*this, next_port_++);
    };
  }

  std::vector<SentRequest> requests;
  // Errors the next receives report before any datagram, across all sockets.
  std::deque<int> receive_errors;
  // How many queued datagrams one receive may take at most, as long as the caller has room: all
  // of them, as the real kernel gives what it queued together, or 1 for datagrams that arrive
  // apart.
  std::size_t datagrams_per_receive = std::numeric_limits<std::size_t>::max();
  // Every receive, batch or single.
  int receive_calls = 0;
  // The errno with which every batch receive is refused, as a platform without it would; 0 takes
  // them.
  int refuse_batch_receive = 0;
  int batch_receive_calls = 0;
  // An answer larger than a socket's receive buffer is dropped, as the kernel drops what does
  // not fit: its receives report ENOBUFS. Sockets start with the kernel's default buffer, and
  // get what they ask for up to receive_buffer_cap. answer_size is added to every answer's size.
  std::size_t answer_size = 0;
  static constexpr std::size_t kDefaultReceiveBuffer = 212992;
  std::size_t receive_buffer_cap = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> receive_buffers_asked;
  bool refuse_sockets = false;
  bool refuse_strict_checking = false;
  int sockets_opened = 0;
  int sockets_closed = 0;
  int strict_sockets = 0;
  [[nodiscard]] std::size_t unanswered() const { return responders_.size(); }

 private:
  class FakeSocket final : public netlink::Socket {
   public:
    FakeSocket(FakeKernel& kernel, std::uint32_t port) : kernel_(kernel), port_(port) {}
    ~FakeSocket() override { ++kernel_.sockets_closed; }

    int Send(std::span<const std::byte> datagram) override {
      kernel_.requests.push_back({{datagram.begin(), datagram.end()}, port_});
      if (kernel_.responders_.empty()) {
        return 0;
      }
      Responder responder = std::move(kernel_.responders_.front());
      kernel_.responders_.pop_front();
      std::size_t queued = kernel_.answer_size;
      for (Datagram& reply : responder(kernel_.requests.back())) {
        queued += reply.bytes.size();
        queue_.push_back(std::move(reply));
      }
      if (queued > receive_buffer_) {
        queue_.clear();
        overrun_ = true;
      }
      return 0;
    }

    netlink::ReceiveBatch Receive(std::span<const std::span<std::byte>> slots,
                                  std::span<netlink::ReceiveResult> results) override {
      ++kernel_.batch_receive_calls;
      if (kernel_.refuse_batch_receive != 0) {
        ++kernel_.receive_calls;
        return {.error = kernel_.refuse_batch_receive};
      }
      const std::size_t limit =
          std::min({slots.size(), results.size(), kernel_.datagrams_per_receive});
      if (limit == 0) {
        return {.count = 0};
      }
      if (const int error = TakeFirst(slots[0], results[0]); error != 0) {
        return {.error = error};
      }
      std::size_t taken = 1;
      for (; taken < limit && !queue_.empty(); ++taken) {
        Take(slots[taken], results[taken]);
      }
      return {.count = taken};
    }

    int ReceiveOne(std::span<std::byte> slot, netlink::ReceiveResult& result) override {
      return TakeFirst(slot, result);
    }

    bool EnableStrictChecking() override {
      if (kernel_.refuse_strict_checking) {
        return false;
      }
      ++kernel_.strict_sockets;
      return true;
    }

    std::size_t SetReceiveBuffer(std::size_t bytes) override {
      kernel_.receive_buffers_asked.push_back(bytes);
      receive_buffer_ = std::min(bytes, kernel_.receive_buffer_cap);
      return receive_buffer_;
    }

   private:
    // The first datagram of a receive, or the error it reports before any.
    int TakeFirst(std::span<std::byte> slot, netlink::ReceiveResult& result) {
      ++kernel_.receive_calls;
      if (overrun_) {
        overrun_ = false;
        return ENOBUFS;
      }
      if (!kernel_.receive_errors.empty()) {
        const int error = kernel_.receive_errors.front();
        kernel_.receive_errors.pop_front();
        return error;
      }
      if (queue_.empty()) {
        // The real kernel would block; a script that ran out must not hang the test.
        return EAGAIN;
      }
      Take(slot, result);
      return 0;
    }

    void Take(std::span<std::byte> slot, netlink::ReceiveResult& result) {
      const Datagram& next = queue_.front();
      const std::size_t copied = std::min(slot.size(), next.bytes.size());
      if (copied != 0) {
        std::memcpy(slot.data(), next.bytes.data(), copied);
      }
      result = {.length = next.bytes.size(), .sender_port = next.sender};
      queue_.pop_front();
    }

    FakeKernel& kernel_;
    std::uint32_t port_;
    std::deque<Datagram> queue_;
    std::size_t receive_buffer_ = kDefaultReceiveBuffer;
    bool overrun_ = false;
  };

  std::deque<Responder> responders_;
  std::uint32_t next_port_ = 4242;
};

}  // namespace ifreport::testing
