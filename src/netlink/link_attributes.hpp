// The attributes of a link message (RTM_NEWLINK) as the kernel writes them, SR-IOV lists included.
#pragma once

#include <linux/if_link.h>

#include <cstddef>
#include <optional>

#include "netlink/message.hpp"

namespace ifreport::netlink {

// Walks a link message's top-level attributes as AttributeReader does, but for one. The kernel
// nests one IFLA_VF_INFO per SR-IOV virtual function in IFLA_VFINFO_LIST, and once the list
// outgrows 64 KiB (some 220 functions) its 16-bit length holds the true length modulo 65,536,
// while each child's own length stays right. So the list ends where its children, walked from its
// start, reach a length that agrees with the written one modulo 65,536 with no further child
// behind it: nothing of the list is ever read as a top-level attribute. A list whose children do
// not so account for it is taken at its written length, as any other attribute is.
class LinkAttributeReader : public AttributeReader {
 public:
  using AttributeReader::AttributeReader;

  // The next attribute; nullopt at the end of the area or at a malformed attribute.
  std::optional<Attribute> Next();
};

namespace detail {

// The true length of the IFLA_VFINFO_LIST at the front of `rest` whose header says `written`;
// nullopt when its children do not account for one.
std::optional<std::size_t> VirtualFunctionListLength(ByteView rest, std::size_t written);

}  // namespace detail

[[gnu::always_inline]] inline std::optional<Attribute> LinkAttributeReader::Next() {
  if (malformed_ || rest_.empty()) {
    return std::nullopt;
  }
  if (rest_.size() >= sizeof(nlattr)) {
    const nlattr header = *ReadExact<nlattr>(rest_.first(sizeof(nlattr)));
    if ((header.nla_type & NLA_TYPE_MASK) == IFLA_VFINFO_LIST) {
      if (const std::optional<std::size_t> length =
              detail::VirtualFunctionListLength(rest_, header.nla_len)) {
        const Attribute list{.type = IFLA_VFINFO_LIST,
                             .payload = rest_.subspan(sizeof(nlattr), *length - sizeof(nlattr))};
        rest_ = rest_.subspan(std::min(AlignUp(*length), rest_.size()));
        return list;
      }
    }
  }
  return AttributeReader::Next();
}

// ParseAttributes over a link message's attribute area.
template <std::size_t N>
bool ParseLinkAttributes(ByteView area, AttributeTable<N>& table) {
  return ParseAttributes<LinkAttributeReader>(area, table);
}

}  // namespace ifreport::netlink
