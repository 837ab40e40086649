/*
 * Builds netlink requests in one byte vector and decodes two kinds of payload. A builder starts
 * with a header whose length is still zero, appends padded pieces behind it, and writes the total
 * length last. A value that is too long only sets a flag, so chained calls go on and the failure
 * surfaces as an empty vector from Finish.
 */
#include "netlink/message.hpp"

#include <linux/netlink.h>

#include <algorithm>
#include <limits>

namespace ifreport::netlink {
namespace {

constexpr std::size_t kTypicalRequestSize = 64;

}  // namespace

std::optional<std::string_view> ReadStringAttribute(ByteView payload) {
  if (payload.empty()) {
    return std::nullopt;
  }
  // The view borrows the payload's bytes, so it must not outlive the buffer behind them.
  return std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size() - 1);
}

std::optional<std::int32_t> ReadErrorCode(ByteView payload) {
  if (payload.size() < sizeof(std::int32_t)) {
    return std::nullopt;
  }
  // ReadExact wants the exact size, so the code is cut out first; more bytes may follow it.
  return ReadExact<std::int32_t>(payload.first(sizeof(std::int32_t)));
}

RequestBuilder::RequestBuilder(std::uint16_t type, std::uint16_t flags) {
  // Room for any request the report sends (a lookup by name is at most 60 bytes), so that the
  // request buffer is allocated once.
  bytes_.reserve(kTypicalRequestSize);
  nlmsghdr header{};
  header.nlmsg_type = type;
  header.nlmsg_flags = flags;
  AppendPadded({reinterpret_cast<const std::byte*>(&header), sizeof(header)});
}

RequestBuilder& RequestBuilder::AddAttribute(std::uint16_t type, ByteView value) {
  if (value.size() > std::numeric_limits<std::uint16_t>::max() - sizeof(nlattr)) {
    too_long_ = true;
    return *this;
  }
  nlattr header{};
  // The length counts header and value but not the padding: a 5-byte value is written as 9, while
  // the message grows by 12.
  header.nla_len = static_cast<std::uint16_t>(sizeof(nlattr) + value.size());
  header.nla_type = type;
  const auto* raw = reinterpret_cast<const std::byte*>(&header);
  bytes_.insert(bytes_.end(), raw, raw + sizeof(header));
  AppendPadded(value);
  return *this;
}

RequestBuilder& RequestBuilder::AddU32Attribute(std::uint16_t type, std::uint32_t value) {
  return AddAttribute(type, {reinterpret_cast<const std::byte*>(&value), sizeof(value)});
}

RequestBuilder& RequestBuilder::AddStringAttribute(std::uint16_t type, std::string_view text) {
  // No attribute holds that much; refused here, the terminating NUL's + 1 cannot wrap either,
  // which g++ 12 otherwise warns about at -O3.
  if (text.size() >= std::numeric_limits<std::uint16_t>::max()) {
    too_long_ = true;
    return *this;
  }
  std::vector<std::byte> value(text.size() + 1, std::byte{0});
  std::memcpy(value.data(), text.data(), text.size());
  return AddAttribute(type, value);
}

std::vector<std::byte> RequestBuilder::Finish() {
  if (too_long_ || bytes_.size() > std::numeric_limits<std::uint32_t>::max()) {
    return {};
  }
  const auto length = static_cast<std::uint32_t>(bytes_.size());
  std::memcpy(bytes_.data() + offsetof(nlmsghdr, nlmsg_len), &length, sizeof(length));
  // The bytes are moved out, so a builder yields its message only once.
  return std::move(bytes_);
}

void RequestBuilder::AppendPadded(ByteView bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  // Rounding up the whole size also aligns the new piece, because each earlier append ended on a
  // multiple of 4.
  bytes_.resize(AlignUp(bytes_.size()), std::byte{0});
}

void SetSequence(std::span<std::byte> request, std::uint32_t sequence) {
  if (request.size() >= sizeof(nlmsghdr)) {
    std::memcpy(request.data() + offsetof(nlmsghdr, nlmsg_seq), &sequence, sizeof(sequence));
  }
}

}  // namespace ifreport::netlink
