// Sends routing-netlink requests and collects the kernel's answers to them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "netlink/message.hpp"
#include "netlink/socket.hpp"

namespace ifreport::netlink {

// Why an exchange with the kernel ended without an answer.
class Status {
 public:
  static Status Ok() { return {}; }
  // The kernel answered with this errno.
  static Status Kernel(int error) { return Status(Source::kKernel, error); }
  // The exchange failed on our side: a socket error or a reply we cannot accept.
  static Status Local(int error) { return Status(Source::kLocal, error); }

  [[nodiscard]] bool ok() const { return source_ == Source::kOk; }
  // The kernel's errno, or 0 when the kernel did not refuse the request.
  [[nodiscard]] int kernel_error() const { return source_ == Source::kKernel ? error_ : 0; }
  [[nodiscard]] int error() const { return error_; }

 private:
  enum class Source : std::uint8_t { kOk, kKernel, kLocal };
  Status() = default;
  Status(Source source, int error) : source_(source), error_(error) {}
  Source source_ = Source::kOk;
  int error_ = 0;
};

// Sees each reply message that is neither an error, an ack nor the end of a dump. Returning false
// means the message could not be decoded, which fails the exchange.
using MessageHandler = std::function<bool(const Message&)>;

class Client {
 public:
  // How often a dump that the kernel flags as interrupted is asked for in all.
  static constexpr int kDumpAttempts = 3;

  explicit Client(std::unique_ptr<Socket> socket);

  Socket& socket() { return *socket_; }

  // Sends a request that carries NLM_F_ACK and reads its answer up to the ack or error.
  Status Request(std::vector<std::byte> request, const MessageHandler& on_message);

  // Sends a dump request and reads its answer up to NLMSG_DONE. A dump flagged as interrupted
  // may hold duplicates or gaps, so it is asked for again; on_attempt runs before each attempt so
  // that the caller can drop what an earlier one delivered. The last attempt's answer stands.
  Status Dump(std::vector<std::byte> request, const std::function<void()>& on_attempt,
              const MessageHandler& on_message);

 private:
  struct Outcome {
    Status status;
    bool interrupted = false;
  };

  Outcome Exchange(std::span<std::byte> request, const MessageHandler& on_message);
  // Reads one whole datagram into buffer_; its length, or the failure.
  Status ReceiveDatagram(std::size_t& length, std::uint32_t& sender);
  std::uint32_t NextSequence();

  std::unique_ptr<Socket> socket_;
  std::vector<std::byte> buffer_;
  std::uint32_t sequence_ = 0;
};

}  // namespace ifreport::netlink
