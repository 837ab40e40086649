/*
 * Wraps a socket factory so that a refused batch receive turns into a single one within the same
 * call. Sockets from one factory share a flag: the first refusal sets it, and later receives go
 * straight to ReceiveOne. The other operations are forwarded unchanged.
 */
#include "netlink/receive_fallback.hpp"

#include <cerrno>
#include <memory>
#include <utility>

namespace ifreport::netlink {
namespace {

bool RefusesBatchReceive(int error) { return error == EINVAL || error == ENOSYS || error == EPERM; }

class FallbackSocket final : public Socket {
 public:
  FallbackSocket(std::unique_ptr<Socket> socket, std::shared_ptr<bool> batch_refused)
      : socket_(std::move(socket)), batch_refused_(std::move(batch_refused)) {}

  int Send(std::span<const std::byte> datagram) override { return socket_->Send(datagram); }

  ReceiveBatch Receive(std::span<const std::span<std::byte>> slots,
                       std::span<ReceiveResult> results) override {
    if (!*batch_refused_) {
      const ReceiveBatch batch = socket_->Receive(slots, results);
      // Other errors, such as EINTR or ENOBUFS, say nothing about batch support, so they go back
      // to the caller and leave the flag alone.
      if (!RefusesBatchReceive(batch.error)) {
        return batch;
      }
      *batch_refused_ = true;
    }
    // Calling front() on an empty span is undefined, so this must come first.
    if (slots.empty() || results.empty()) {
      return {.error = EINVAL};
    }
    if (const int error = socket_->ReceiveOne(slots.front(), results.front()); error != 0) {
      return {.error = error};
    }
    return {.count = 1};
  }

  int ReceiveOne(std::span<std::byte> slot, ReceiveResult& result) override {
    return socket_->ReceiveOne(slot, result);
  }

  bool EnableStrictChecking() override { return socket_->EnableStrictChecking(); }

  std::size_t SetReceiveBuffer(std::size_t bytes) override {
    return socket_->SetReceiveBuffer(bytes);
  }

 private:
  std::unique_ptr<Socket> socket_;
  std::shared_ptr<bool> batch_refused_;
};

}  // namespace

SocketFactory WithReceiveFallback(SocketFactory open_socket) {
  // The flag is held by shared pointer, so copies of this factory, such as those two clients keep,
  // still share one flag.
  return [open_socket = std::move(open_socket),
          batch_refused = std::make_shared<bool>(false)]() -> std::unique_ptr<Socket> {
    std::unique_ptr<Socket> socket = open_socket();
    if (!socket) {
      return nullptr;
    }
    return std::make_unique<FallbackSocket>(std::move(socket), batch_refused);
  };
}

}  // namespace ifreport::netlink
