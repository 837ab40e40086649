// A tiny builder for the bytes the kernel would send, written independently of the code under
// test so that tests feed it golden messages.
#pragma once

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace ifreport::testing {

class MessageBuilder {
 public:
  MessageBuilder(std::uint16_t type, std::uint16_t flags, std::uint32_t sequence,
                 std::uint32_t port)
      : bytes_(sizeof(nlmsghdr)) {
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    header.nlmsg_pid = port;
    std::memcpy(bytes_.data(), &header, sizeof(header));
  }

  template <typename T>
  MessageBuilder& Header(const T& header) {
    Append(&header, sizeof(header));
    return *this;
  }

  MessageBuilder& Attribute(std::uint16_t type, std::span<const std::byte> value) {
    nlattr header{};
    header.nla_len = static_cast<std::uint16_t>(sizeof(header) + value.size());
    header.nla_type = type;
    Append(&header, sizeof(header));
    Append(value.data(), value.size());
    return *this;
  }

  MessageBuilder& StringAttribute(std::uint16_t type, std::string_view text) {
    std::vector<std::byte> value(text.size() + 1, std::byte{0});
    std::memcpy(value.data(), text.data(), text.size());
    return Attribute(type, value);
  }

  MessageBuilder& U32Attribute(std::uint16_t type, std::uint32_t value) {
    return Attribute(type, {reinterpret_cast<const std::byte*>(&value), sizeof(value)});
  }

  MessageBuilder& BeginNested(std::uint16_t type) {
    open_.push_back(bytes_.size());
    nlattr header{};
    header.nla_type = static_cast<std::uint16_t>(type | NLA_F_NESTED);
    Append(&header, sizeof(header));
    return *this;
  }

  MessageBuilder& EndNested() {
    const std::size_t start = open_.back();
    open_.pop_back();
    const auto length = static_cast<std::uint16_t>(bytes_.size() - start);
    std::memcpy(bytes_.data() + start, &length, sizeof(length));
    return *this;
  }

  // Raw bytes, unaligned, for messages that break the rules on purpose.
  MessageBuilder& Raw(std::span<const std::byte> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  [[nodiscard]] std::vector<std::byte> Build() const {
    std::vector<std::byte> out = bytes_;
    const auto length = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data(), &length, sizeof(length));
    return out;
  }

 private:
  // Sized once and copied into: g++ 12 at -O3 takes a range insert that grows the vector for an
  // overflow of the old buffer.
  void Append(const void* data, std::size_t size) {
    const std::size_t at = bytes_.size();
    bytes_.resize((at + size + 3) & ~std::size_t{3}, std::byte{0});
    if (size != 0) {
      std::memcpy(bytes_.data() + at, data, size);
    }
  }

  std::vector<std::byte> bytes_;
  std::vector<std::size_t> open_;
};

// An attribute header with any length, followed by the given bytes: for attributes that lie.
inline std::vector<std::byte> RawAttribute(std::uint16_t length, std::uint16_t type,
                                           std::span<const std::byte> rest = {}) {
  // Sized once and filled in place: g++ 12 misreads a vector insert after the header as out of
  // bounds.
  std::vector<std::byte> out(sizeof(nlattr) + rest.size());
  std::memcpy(out.data(), &length, sizeof(length));
  std::memcpy(out.data() + sizeof(length), &type, sizeof(type));
  std::copy(rest.begin(), rest.end(), out.begin() + sizeof(nlattr));
  return out;
}

// Several messages in one datagram, or any byte strings end to end.
inline std::vector<std::byte> Join(std::initializer_list<std::vector<std::byte>> messages) {
  std::vector<std::byte> out;
  for (const auto& message : messages) {
    out.insert(out.end(), message.begin(), message.end());
  }
  return out;
}

inline std::vector<std::byte> ErrorMessage(std::uint32_t sequence, std::uint32_t port,
                                           std::int32_t code) {
  nlmsgerr error{};
  error.error = code;
  return MessageBuilder(NLMSG_ERROR, 0, sequence, port).Header(error).Build();
}

inline std::vector<std::byte> DoneMessage(std::uint32_t sequence, std::uint32_t port,
                                          std::int32_t code = 0,
                                          std::uint16_t flags = NLM_F_MULTI) {
  return MessageBuilder(NLMSG_DONE, flags, sequence, port).Header(code).Build();
}

inline MessageBuilder LinkMessage(std::uint32_t sequence, std::uint32_t port, int index,
                                  unsigned flags, std::uint16_t message_flags = NLM_F_MULTI) {
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  header.ifi_index = index;
  header.ifi_flags = flags;
  return std::move(MessageBuilder(RTM_NEWLINK, message_flags, sequence, port).Header(header));
}

inline MessageBuilder AddressMessage(std::uint32_t sequence, std::uint32_t port,
                                     std::uint8_t family, int index, std::uint8_t prefix_length) {
  ifaddrmsg header{};
  header.ifa_family = family;
  header.ifa_index = static_cast<std::uint32_t>(index);
  header.ifa_prefixlen = prefix_length;
  return std::move(MessageBuilder(RTM_NEWADDR, NLM_F_MULTI, sequence, port).Header(header));
}

}  // namespace ifreport::testing
