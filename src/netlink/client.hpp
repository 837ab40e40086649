// Sends routing-netlink requests and collects the kernel's answers to them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// Runs before each attempt at an exchange, so that the caller can drop what an earlier attempt
// delivered.
using AttemptHandler = std::function<void()>;

// One socket at a time, opened on first use. A socket whose exchange failed is closed and the
// next exchange opens a fresh one, so that the tail of an answer cut short never meets the next
// request.
class Client {
 public:
  // How often a dump that the kernel flags as interrupted is asked for in all.
  static constexpr int kDumpAttempts = 3;
  // How often an exchange is asked for again with a larger buffer after a datagram did not fit.
  static constexpr int kTruncationRetries = 3;
  // How often an exchange is asked for again on a socket with a larger receive buffer after the
  // answer overran it (ENOBUFS), as a link with thousands of SR-IOV functions does; the first
  // asks for kFirstReceiveBuffer, each later one for kReceiveBufferGrowth times more.
  static constexpr int kOverrunRetries = 3;
  static constexpr std::size_t kFirstReceiveBuffer = std::size_t{1} << 20;
  static constexpr std::size_t kReceiveBufferGrowth = 8;

  // With strict_checking, each socket asks the kernel to check requests strictly and to honour
  // their filters.
  explicit Client(SocketFactory open_socket, bool strict_checking = false);

  // Opens the socket if none is open; false when that fails. Once an answer has overrun a
  // receive buffer, every socket the client opens asks for the larger one.
  bool Connect();
  // Closes the socket; the next exchange opens a fresh one. The receive buffer is kept.
  void Disconnect() { socket_.reset(); }
  // Whether the open socket has strict checking; false before Connect.
  [[nodiscard]] bool checks_strictly() const { return socket_ && checks_strictly_; }

  // Running out of memory during an exchange, in a handler too, fails it with ENOMEM.

  // Sends a request that carries NLM_F_ACK and reads its answer up to the ack or error.
  Status Request(const std::vector<std::byte>& request, const AttemptHandler& on_attempt,
                 const MessageHandler& on_message);

  // Sends a dump request and reads its answer up to NLMSG_DONE. A dump flagged as interrupted
  // may hold duplicates or gaps, so it is asked for again; the last attempt's answer stands.
  Status Dump(const std::vector<std::byte>& request, const AttemptHandler& on_attempt,
              const MessageHandler& on_message);

 private:
  struct Outcome {
    Status status;
    bool interrupted = false;
    bool truncated = false;
    bool overrun = false;
  };

  // Chooses a larger receive buffer for the next socket; false when the last socket did not get
  // the size it asked for, so that asking for more is of no use.
  bool GrowReceiveBuffer();

  // One attempt, retried with a larger buffer on a fresh socket while datagrams do not fit.
  Outcome Attempt(const std::vector<std::byte>& request, const AttemptHandler& on_attempt,
                  const MessageHandler& on_message);
  Outcome Exchange(std::span<std::byte> request, const MessageHandler& on_message);
  // The outcome once a datagram ends the exchange; nullopt while more is to come.
  static std::optional<Outcome> TakeDatagram(ByteView datagram, std::uint32_t sequence,
                                             bool& interrupted, const MessageHandler& on_message);
  std::uint32_t NextSequence();

  SocketFactory open_socket_;
  bool strict_checking_;
  std::unique_ptr<Socket> socket_;
  bool checks_strictly_ = false;
  // kReceiveSlots slots of slot_size_ bytes each, one datagram per slot, so that one receive
  // takes a reply together with its ack. Left uninitialised: only the bytes the kernel wrote
  // are ever read.
  static constexpr std::size_t kReceiveSlots = 2;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t slot_size_ = 0;
  std::vector<std::byte> request_;
  std::uint32_t sequence_ = 0;
  // The receive buffer each socket asks for (0 leaves the system's default) and what the last
  // socket got.
  std::size_t receive_buffer_ = 0;
  std::size_t receive_buffer_got_ = 0;
};

}  // namespace ifreport::netlink
