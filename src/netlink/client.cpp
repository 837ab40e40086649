#include "netlink/client.hpp"

#include <linux/netlink.h>

#include <cerrno>
#include <limits>

namespace ifreport::netlink {
namespace {

// Holds any dump datagram this kernel builds, so that the common case reads each datagram with
// one call; a larger one (a single huge link message) makes the buffer grow.
constexpr std::size_t kInitialBufferSize = std::size_t{32} * 1024;

Status FromErrorCode(std::int32_t code) {
  if (code == 0) {
    return Status::Ok();
  }
  if (code < 0 && code != std::numeric_limits<std::int32_t>::min()) {
    return Status::Kernel(-code);
  }
  // The kernel sends negative errnos only; anything else is a reply we cannot trust.
  return Status::Local(EPROTO);
}

}  // namespace

Client::Client(SocketFactory open_socket, bool strict_checking)
    : open_socket_(std::move(open_socket)), strict_checking_(strict_checking) {}

bool Client::Connect() {
  if (socket_) {
    return true;
  }
  socket_ = open_socket_();
  if (!socket_) {
    return false;
  }
  checks_strictly_ = strict_checking_ && socket_->EnableStrictChecking();
  return true;
}

std::uint32_t Client::NextSequence() {
  // Zero is what unsolicited messages carry, so a request never uses it.
  if (++sequence_ == 0) {
    ++sequence_;
  }
  return sequence_;
}

Status Client::Request(const std::vector<std::byte>& request, const AttemptHandler& on_attempt,
                       const MessageHandler& on_message) {
  return Attempt(request, on_attempt, on_message).status;
}

Status Client::Dump(const std::vector<std::byte>& request, const AttemptHandler& on_attempt,
                    const MessageHandler& on_message) {
  for (int attempt = 1;; ++attempt) {
    const Outcome outcome = Attempt(request, on_attempt, on_message);
    if (!outcome.status.ok() || !outcome.interrupted || attempt == kDumpAttempts) {
      return outcome.status;
    }
  }
}

Client::Outcome Client::Attempt(const std::vector<std::byte>& request,
                                const AttemptHandler& on_attempt,
                                const MessageHandler& on_message) {
  for (int retry = 0;; ++retry) {
    on_attempt();
    if (!Connect()) {
      return {Status::Local(ENOTCONN)};
    }
    request_.assign(request.begin(), request.end());
    Outcome outcome = Exchange(request_, on_message);
    if (!outcome.status.ok()) {
      socket_.reset();
    }
    if (!outcome.truncated || retry == kTruncationRetries) {
      return outcome;
    }
  }
}

Client::Outcome Client::Exchange(std::span<std::byte> request, const MessageHandler& on_message) {
  if (request.size() < kMessageHeaderSize) {
    return {Status::Local(EMSGSIZE)};
  }
  const std::uint32_t sequence = NextSequence();
  SetSequence(request, sequence);
  if (const int error = socket_->Send(request); error != 0) {
    return {Status::Local(error)};
  }
  const std::uint32_t port = socket_->PortId();
  if (port == 0) {
    return {Status::Local(ENOTCONN)};
  }
  if (!buffer_) {
    buffer_.reset(new std::byte[kInitialBufferSize]);
    buffer_size_ = kInitialBufferSize;
  }

  bool interrupted = false;
  for (;;) {
    ReceiveResult received;
    do {
      received = socket_->Receive({buffer_.get(), buffer_size_});
    } while (received.error == EINTR);
    if (received.error != 0) {
      return {Status::Local(received.error)};
    }
    if (received.length > buffer_size_) {
      // The datagram's tail is gone. Nothing of it is used: the exchange is asked for again
      // with room for it.
      buffer_size_ = AlignUp(received.length);
      buffer_.reset(new std::byte[buffer_size_]);
      return {Status::Local(EMSGSIZE), interrupted, /*truncated=*/true};
    }
    // Only the kernel may answer; any local process can send to our port.
    if (received.sender_port != 0) {
      continue;
    }
    MessageReader reader(ByteView(buffer_.get(), received.length));
    while (const std::optional<Message> message = reader.Next()) {
      if (message->sequence != sequence || message->port != port) {
        continue;
      }
      if ((message->flags & NLM_F_DUMP_INTR) != 0) {
        interrupted = true;
      }
      switch (message->type) {
        case NLMSG_NOOP:
          break;
        case NLMSG_ERROR: {
          const std::optional<std::int32_t> code = ReadErrorCode(message->payload);
          if (!code) {
            return {Status::Local(EBADMSG)};
          }
          return {FromErrorCode(*code), interrupted};
        }
        case NLMSG_DONE: {
          // A kernel that has nothing to report may leave the code out.
          const std::int32_t code = ReadErrorCode(message->payload).value_or(0);
          return {FromErrorCode(code), interrupted};
        }
        case NLMSG_OVERRUN:
          return {Status::Local(ENOBUFS)};
        default:
          if (!on_message(*message)) {
            return {Status::Local(EBADMSG)};
          }
      }
    }
    if (reader.Malformed()) {
      return {Status::Local(EBADMSG)};
    }
  }
}

}  // namespace ifreport::netlink
