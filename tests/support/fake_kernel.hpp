// A scripted stand-in for the kernel behind the socket seam. Each request that a socket sends is
// recorded and answered by the next scripted responder; its datagrams are queued on that socket.
#pragma once

#include <linux/netlink.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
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

    [[nodiscard]] std::uint32_t PortId() override { return port_; }

    int Send(std::span<const std::byte> datagram) override {
      kernel_.requests.push_back({{datagram.begin(), datagram.end()}, port_});
      if (kernel_.responders_.empty()) {
        return 0;
      }
      Responder responder = std::move(kernel_.responders_.front());
      kernel_.responders_.pop_front();
      for (Datagram& reply : responder(kernel_.requests.back())) {
        queue_.push_back(std::move(reply));
      }
      return 0;
    }

    netlink::ReceiveResult Receive(std::span<std::byte> buffer) override {
      if (!kernel_.receive_errors.empty()) {
        const int error = kernel_.receive_errors.front();
        kernel_.receive_errors.pop_front();
        return {.error = error};
      }
      if (queue_.empty()) {
        // The real kernel would block; a script that ran out must not hang the test.
        return {.error = EAGAIN};
      }
      const Datagram& next = queue_.front();
      const std::size_t copied = std::min(buffer.size(), next.bytes.size());
      if (copied != 0) {
        std::memcpy(buffer.data(), next.bytes.data(), copied);
      }
      netlink::ReceiveResult result{.length = next.bytes.size(), .sender_port = next.sender};
      queue_.pop_front();
      return result;
    }

    bool EnableStrictChecking() override {
      if (kernel_.refuse_strict_checking) {
        return false;
      }
      ++kernel_.strict_sockets;
      return true;
    }

   private:
    FakeKernel& kernel_;
    std::uint32_t port_;
    std::deque<Datagram> queue_;
  };

  std::deque<Responder> responders_;
  std::uint32_t next_port_ = 4242;
};

}  // namespace ifreport::testing
