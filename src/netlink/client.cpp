#include "netlink/client.hpp"

#include <linux/netlink.h>

#include <array>
#include <cerrno>
#include <limits>
#include <new>

namespace ifreport::netlink {
namespace {

// Holds any dump datagram this kernel builds, so that the common case takes each datagram whole;
// a larger one (a single huge link message) makes the slots grow.
constexpr std::size_t kInitialSlotSize = std::size_t{32} * 1024;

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
  if (receive_buffer_ != 0) {
    receive_buffer_got_ = socket_->SetReceiveBuffer(receive_buffer_);
  }
  return true;
}

bool Client::GrowReceiveBuffer() {
  if (receive_buffer_ == 0) {
    receive_buffer_ = kFirstReceiveBuffer;
    return true;
  }
  if (receive_buffer_got_ < receive_buffer_) {
    return false;
  }
  receive_buffer_ *= kReceiveBufferGrowth;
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
  try {
    for (int truncations = 0, overruns = 0;;) {
      on_attempt();
      if (!Connect()) {
        return {Status::Local(ENOTCONN)};
      }
      request_.assign(request.begin(), request.end());
      Outcome outcome = Exchange(request_, on_message);
      if (!outcome.status.ok()) {
        socket_.reset();
      }
      if (outcome.truncated && truncations < kTruncationRetries) {
        ++truncations;
      } else if (outcome.overrun && overruns < kOverrunRetries && GrowReceiveBuffer()) {
        ++overruns;
      } else {
        return outcome;
      }
    }
  } catch (const std::bad_alloc&) {
    // Out of memory, here or in a handler, fails this exchange like any local error. It may have
    // left the rest of the answer on the socket, which must not meet the next request.
    socket_.reset();
    return {Status::Local(ENOMEM)};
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
  if (!buffer_) {
    buffer_.reset(new std::byte[kReceiveSlots * kInitialSlotSize]);
    slot_size_ = kInitialSlotSize;
  }

  bool interrupted = false;
  for (;;) {
    std::array<std::span<std::byte>, kReceiveSlots> slots;
    for (std::size_t i = 0; i < kReceiveSlots; ++i) {
      slots[i] = {buffer_.get() + i * slot_size_, slot_size_};
    }
    std::array<ReceiveResult, kReceiveSlots> results;
    ReceiveBatch batch;
    do {
      batch = socket_->Receive(slots, results);
    } while (batch.error == EINTR);
    if (batch.error != 0) {
      // ENOBUFS: the kernel dropped what did not fit the receive buffer.
      return {.status = Status::Local(batch.error),
              .interrupted = interrupted,
              .overrun = batch.error == ENOBUFS};
    }
    if (batch.count == 0 || batch.count > kReceiveSlots) {
      return {Status::Local(EPROTO)};
    }
    for (std::size_t i = 0; i < batch.count; ++i) {
      if (results[i].length > slot_size_) {
        // The datagram's tail is gone. Nothing of it is used: the exchange is asked for again
        // with room for it.
        // The size follows the buffer only once it is there, so that an allocation that fails
        // leaves the old buffer and its size in step.
        const std::size_t grown_size = AlignUp(results[i].length);
        buffer_.reset(new std::byte[kReceiveSlots * grown_size]);
        slot_size_ = grown_size;
        return {Status::Local(EMSGSIZE), interrupted, /*truncated=*/true};
      }
      // Only the kernel may answer; any local process can send to our port.
      if (results[i].sender_port != 0) {
        continue;
      }
      if (std::optional<Outcome> outcome = TakeDatagram(
              ByteView(slots[i].data(), results[i].length), sequence, interrupted, on_message)) {
        return *outcome;
      }
    }
  }
}

std::optional<Client::Outcome> Client::TakeDatagram(ByteView datagram, std::uint32_t sequence,
                                                    bool& interrupted,
                                                    const MessageHandler& on_message) {
  MessageReader reader(datagram);
  while (const std::optional<Message> message = reader.Next()) {
    // The sender and the sequence number are all we check; the port the message names is not
    // needed. The socket joins no multicast group, so all that the kernel sends it is unicast to
    // this very socket, and the kernel names the requester's port in its replies. A message from
    // the kernel with our sequence number therefore answers our request, and learning our port
    // would cost a syscall per socket.
    if (message->sequence != sequence) {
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
          return Outcome{Status::Local(EBADMSG)};
        }
        return Outcome{FromErrorCode(*code), interrupted};
      }
      case NLMSG_DONE: {
        // A kernel that has nothing to report may leave the code out.
        const std::int32_t code = ReadErrorCode(message->payload).value_or(0);
        return Outcome{FromErrorCode(code), interrupted};
      }
      case NLMSG_OVERRUN:
        return Outcome{.status = Status::Local(ENOBUFS), .overrun = true};
      default:
        if (!on_message(*message)) {
          return Outcome{Status::Local(EBADMSG)};
        }
    }
  }
  if (reader.Malformed()) {
    return Outcome{Status::Local(EBADMSG)};
  }
  return std::nullopt;
}

}  // namespace ifreport::netlink
