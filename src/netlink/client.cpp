#include "netlink/client.hpp"

#include <linux/netlink.h>

#include <cerrno>
#include <limits>

namespace ifreport::netlink {
namespace {

// Large enough for a full dump datagram, so that the common case never needs to grow.
constexpr std::size_t kInitialBufferSize = 32 * 1024;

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

Client::Client(std::unique_ptr<Socket> socket)
    : socket_(std::move(socket)), buffer_(kInitialBufferSize) {}

std::uint32_t Client::NextSequence() {
  // Zero is what unsolicited messages carry, so a request never uses it.
  if (++sequence_ == 0) {
    ++sequence_;
  }
  return sequence_;
}

Status Client::Request(std::vector<std::byte> request, const MessageHandler& on_message) {
  return Exchange(request, on_message).status;
}

Status Client::Dump(std::vector<std::byte> request, const std::function<void()>& on_attempt,
                    const MessageHandler& on_message) {
  for (int attempt = 1;; ++attempt) {
    on_attempt();
    const Outcome outcome = Exchange(request, on_message);
    if (!outcome.status.ok() || !outcome.interrupted || attempt == kDumpAttempts) {
      return outcome.status;
    }
  }
}

Status Client::ReceiveDatagram(std::size_t& length, std::uint32_t& sender) {
  ReceiveResult peeked;
  do {
    peeked = socket_->Receive({}, ReceiveMode::kPeek);
  } while (peeked.error == EINTR);
  if (peeked.error != 0) {
    return Status::Local(peeked.error);
  }
  if (peeked.length > buffer_.size()) {
    buffer_.resize(peeked.length);
  }
  ReceiveResult received;
  do {
    received = socket_->Receive(buffer_, ReceiveMode::kConsume);
  } while (received.error == EINTR);
  if (received.error != 0) {
    return Status::Local(received.error);
  }
  if (received.length > buffer_.size()) {
    // The datagram changed between the peek and the read and lost its tail.
    return Status::Local(EMSGSIZE);
  }
  length = received.length;
  sender = received.sender_port;
  return Status::Ok();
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
  bool interrupted = false;
  for (;;) {
    std::size_t length = 0;
    std::uint32_t sender = 0;
    if (const Status status = ReceiveDatagram(length, sender); !status.ok()) {
      return {status};
    }
    // Only the kernel may answer; any local process can send to our port.
    if (sender != 0) {
      continue;
    }
    MessageReader reader(ByteView(buffer_).first(length));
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
