/*
 * Recovers the real size of a virtual-function list whose 16-bit length has wrapped, by stepping
 * over its children until what follows is no longer one.
 */
#include "netlink/link_attributes.hpp"

namespace ifreport::netlink::detail {
namespace {

// A 16-bit attribute length counts modulo this.
constexpr std::size_t kLengthWrap = std::size_t{1} << 16;

bool StartsWithVirtualFunction(ByteView children) {
  if (children.size() < sizeof(nlattr)) {
    return false;
  }
  const nlattr header = *ReadExact<nlattr>(children.first(sizeof(nlattr)));
  return (header.nla_type & NLA_TYPE_MASK) == IFLA_VF_INFO;
}

}  // namespace

std::optional<std::size_t> VirtualFunctionListLength(ByteView rest, std::size_t written) {
  ByteView children = rest.subspan(sizeof(nlattr));
  for (;;) {
    const std::size_t length = rest.size() - children.size();
    const bool child_follows = StartsWithVirtualFunction(children);
    if (!child_follows) {
      // With 65,600 bytes walked and 64 written, the difference is exactly 65,536, so they agree;
      // testing length >= written first keeps the unsigned subtraction from wrapping.
      const bool agrees = length >= written && (length - written) % kLengthWrap == 0;
      return agrees ? std::optional<std::size_t>(length) : std::nullopt;
    }
    if (!TakeAttribute(children)) {
      return std::nullopt;
    }
  }
}

}  // namespace ifreport::netlink::detail
