// Bounded views over netlink messages and their attributes, and request building.
//
// Every reader works on a byte view and can never step past it: a length that is too small or
// that runs past its container marks the view malformed instead.
#pragma once

#include <linux/netlink.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace ifreport::netlink {

using ByteView = std::span<const std::byte>;

constexpr std::size_t kAlignTo = 4;
constexpr std::size_t kMessageHeaderSize = 16;
constexpr std::size_t kAttributeHeaderSize = 4;

constexpr std::size_t AlignUp(std::size_t length) {
  return (length + kAlignTo - 1) & ~(kAlignTo - 1);
}

// Reads a trivially copyable value from exactly sizeof(T) bytes; fixed-size attributes are
// only accepted at their exact size.
template <typename T>
std::optional<T> ReadExact(ByteView bytes) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (bytes.size() != sizeof(T)) {
    return std::nullopt;
  }
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}

// Splits a message payload into its family header and the attribute area behind it. Fails when
// the payload is shorter than the header.
template <typename Header>
std::optional<std::pair<Header, ByteView>> SplitFamilyHeader(ByteView payload) {
  if (payload.size() < sizeof(Header)) {
    return std::nullopt;
  }
  const Header header = *ReadExact<Header>(payload.first(sizeof(Header)));
  const std::size_t attributes_start = std::min(AlignUp(sizeof(Header)), payload.size());
  return std::pair{header, payload.subspan(attributes_start)};
}

struct Message {
  std::uint16_t type = 0;
  std::uint16_t flags = 0;
  std::uint32_t sequence = 0;
  ByteView payload;  // the bytes after the message header, up to the message's length
};

// Walks the messages of one datagram.
class MessageReader {
 public:
  explicit MessageReader(ByteView datagram) : rest_(datagram) {}

  // The next message; nullopt at the end of the datagram or at a malformed header.
  std::optional<Message> Next();
  [[nodiscard]] bool Malformed() const { return malformed_; }

 private:
  ByteView rest_;
  bool malformed_ = false;
};

struct Attribute {
  std::uint16_t type = 0;  // without the nested and byte-order bits
  ByteView payload;
};

// Walks the attributes of an attribute area (a message's, or a nested attribute's payload).
class AttributeReader {
 public:
  explicit AttributeReader(ByteView area) : rest_(area) {}

  // The next attribute; nullopt at the end of the area or at a malformed attribute.
  std::optional<Attribute> Next();
  [[nodiscard]] bool Malformed() const { return malformed_; }

 protected:
  // For readers that know more of one kind of area: what is left of it, and whether it broke.
  ByteView rest_;
  bool malformed_ = false;
};

namespace detail {

// Takes one length-prefixed record (a message or an attribute) off the front of rest: its header
// and the bytes behind the header up to the record's length. Nullopt, with rest untouched, when
// the header is cut short or its length is below the header's size or beyond rest. Defined here
// and always inlined: a reply holds hundreds of attributes, and a call for each costs more than
// the check itself.
template <typename Header, typename Length>
[[gnu::always_inline]] inline std::optional<std::pair<Header, ByteView>> TakeRecord(
    ByteView& rest, Length Header::*length_field) {
  if (rest.size() < sizeof(Header)) {
    return std::nullopt;
  }
  const Header header = *ReadExact<Header>(rest.first(sizeof(Header)));
  const std::size_t length = header.*length_field;
  if (length < sizeof(Header) || length > rest.size()) {
    return std::nullopt;
  }
  const ByteView body = rest.subspan(sizeof(Header), length - sizeof(Header));
  // The last record of a view may lack its padding.
  rest = rest.subspan(std::min(AlignUp(length), rest.size()));
  return std::pair{header, body};
}

}  // namespace detail

inline std::optional<Message> MessageReader::Next() {
  if (malformed_ || rest_.empty()) {
    return std::nullopt;
  }
  const auto record = detail::TakeRecord(rest_, &nlmsghdr::nlmsg_len);
  if (!record) {
    malformed_ = true;
    return std::nullopt;
  }
  const auto& [header, payload] = *record;
  return Message{.type = header.nlmsg_type,
                 .flags = header.nlmsg_flags,
                 .sequence = header.nlmsg_seq,
                 .payload = payload};
}

namespace detail {

// TakeRecord of one attribute, its type without the nested and byte-order bits.
[[gnu::always_inline]] inline std::optional<Attribute> TakeAttribute(ByteView& rest) {
  const auto record = TakeRecord(rest, &nlattr::nla_len);
  if (!record) {
    return std::nullopt;
  }
  const auto& [header, payload] = *record;
  return Attribute{.type = static_cast<std::uint16_t>(header.nla_type & NLA_TYPE_MASK),
                   .payload = payload};
}

}  // namespace detail

[[gnu::always_inline]] inline std::optional<Attribute> AttributeReader::Next() {
  if (malformed_ || rest_.empty()) {
    return std::nullopt;
  }
  std::optional<Attribute> attribute = detail::TakeAttribute(rest_);
  malformed_ = !attribute;
  return attribute;
}

// The payload of each attribute type below N; a later attribute of a type replaces an earlier.
template <std::size_t N>
using AttributeTable = std::array<std::optional<ByteView>, N>;

// Fills the table from an attribute area, walked by Reader; false when the area is malformed.
template <typename Reader = AttributeReader, std::size_t N>
bool ParseAttributes(ByteView area, AttributeTable<N>& table) {
  table.fill(std::nullopt);
  Reader reader(area);
  while (const std::optional<Attribute> attribute = reader.Next()) {
    if (attribute->type < N) {
      table[attribute->type] = attribute->payload;
    }
  }
  return !reader.Malformed();
}

// Text of a NUL-terminated string attribute, without its last byte; nullopt when empty.
std::optional<std::string_view> ReadStringAttribute(ByteView payload);

// The error code of an NLMSG_ERROR or NLMSG_DONE payload; nullopt when too short to hold one.
std::optional<std::int32_t> ReadErrorCode(ByteView payload);

// Builds one request message: header, family header, attributes, each aligned.
class RequestBuilder {
 public:
  RequestBuilder(std::uint16_t type, std::uint16_t flags);

  template <typename Header>
  RequestBuilder& AppendFamilyHeader(const Header& header) {
    static_assert(std::is_trivially_copyable_v<Header>);
    AppendPadded({reinterpret_cast<const std::byte*>(&header), sizeof(Header)});
    return *this;
  }
  RequestBuilder& AddAttribute(std::uint16_t type, ByteView value);
  RequestBuilder& AddU32Attribute(std::uint16_t type, std::uint32_t value);
  // The text followed by one NUL byte.
  RequestBuilder& AddStringAttribute(std::uint16_t type, std::string_view text);

  // The finished message, or an empty one when an attribute did not fit its 16-bit length. The
  // client fills in the sequence number when it sends it.
  std::vector<std::byte> Finish();

 private:
  void AppendPadded(ByteView bytes);
  std::vector<std::byte> bytes_;
  bool too_long_ = false;
};

// Writes the sequence number into a finished request.
void SetSequence(std::span<std::byte> request, std::uint32_t sequence);

}  // namespace ifreport::netlink
