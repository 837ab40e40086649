// The whole report from a scripted kernel, with the batch receive taken or refused the ways that
// sandboxes refuse it.

#include "netlink/receive_fallback.hpp"

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "hostnet/host_network.hpp"
#include "linkinfo/link_lookup.hpp"
#include "report_driver.hpp"
#include "support/bytes.hpp"
#include "support/fake_kernel.hpp"
#include "support/message_builder.hpp"

namespace ifreport {
namespace {

using ::ifreport::testing::AddressMessage;
using ::ifreport::testing::Bytes;
using ::ifreport::testing::Datagram;
using ::ifreport::testing::DoneMessage;
using ::ifreport::testing::ErrorMessage;
using ::ifreport::testing::FakeKernel;
using ::ifreport::testing::IPv6;
using ::ifreport::testing::LinkMessage;
using ::ifreport::testing::SentRequest;

// The kernel sends from port 0, so a datagram from any other port must be ignored even when its
// sequence number matches.
constexpr std::uint32_t kForeignSender = 99;
// Larger than the receive buffer's first size, so that the datagram holding it is cut short and
// asked for again.
constexpr std::size_t kHugeAttribute = 40000;

// Builds the kernel's description of one link. Names other than "lo" and "br0" all get the tun
// device, so the "ghost" and "forged" replies in Host carry tun0 under a stale sequence or a
// foreign sender. If one were accepted, tun0 would turn up out of place.
std::vector<std::byte> Link(const SentRequest& r, const std::string& name,
                            std::uint16_t message_flags, std::uint32_t sequence) {
  if (name == "lo") {
    return LinkMessage(sequence, r.port, 1, IFF_UP | IFF_LOOPBACK, message_flags)
        .StringAttribute(IFLA_IFNAME, "lo")
        .Attribute(IFLA_ADDRESS, Bytes({0, 0, 0, 0, 0, 0}))
        .Build();
  }
  if (name == "br0") {
    return LinkMessage(sequence, r.port, 2, IFF_UP | IFF_BROADCAST | IFF_MULTICAST, message_flags)
        .StringAttribute(IFLA_IFNAME, "br0")
        .Attribute(IFLA_ADDRESS, Bytes({2, 0, 0, 0, 0, 1}))
        .BeginNested(IFLA_LINKINFO)
        .StringAttribute(IFLA_INFO_KIND, "bridge")
        .EndNested()
        .Build();
  }
  return LinkMessage(sequence, r.port, 3, IFF_UP | IFF_POINTOPOINT | IFF_MULTICAST, message_flags)
      .StringAttribute(IFLA_IFNAME, "tun0")
      .BeginNested(IFLA_LINKINFO)
      .StringAttribute(IFLA_INFO_KIND, "tun")
      .EndNested()
      .Attribute(IFLA_AF_SPEC, std::vector<std::byte>(kHugeAttribute))
      .Build();
}

// The IFLA_IFNAME of a lookup request, read independently of the request builder.
std::string RequestedName(const SentRequest& r) {
  // Attributes start behind the two fixed headers, 16 bytes each, hence at offset 32.
  std::size_t at = sizeof(nlmsghdr) + sizeof(ifinfomsg);
  while (at + sizeof(nlattr) <= r.bytes.size()) {
    nlattr attribute{};
    std::memcpy(&attribute, r.bytes.data() + at, sizeof(attribute));
    // A length below 4 would not cover the header and, at 0, would keep the loop in place; one
    // past the end would read outside the request. Both end the search with an empty name.
    if (attribute.nla_len < sizeof(nlattr) || at + attribute.nla_len > r.bytes.size()) {
      break;
    }
    if (attribute.nla_type == IFLA_IFNAME) {
      const auto* text = reinterpret_cast<const char*>(r.bytes.data() + at + sizeof(nlattr));
      // The search for the NUL is bounded by the payload. For "br0" the attribute length is 8, so
      // at most 4 bytes are looked at and 3 are returned.
      return {text, ::strnlen(text, attribute.nla_len - sizeof(nlattr))};
    }
    // Steps to the next 4-byte boundary: a length of 9 moves on by 12.
    at += (attribute.nla_len + 3U) & ~3U;
  }
  return {};
}

// A host of a loopback, a bridge and a tun device, answered as the kernel answers, with replies
// that every receive path must drop: another sender's, and one to an older request.
std::vector<Datagram> Host(const SentRequest& r, bool refuses_lookup_by_name) {
  const nlmsghdr header = r.Header();
  const std::uint32_t seq = r.sequence();
  if (header.nlmsg_type == RTM_GETADDR) {
    const auto v4 = [&](int index, std::vector<std::byte> address, std::uint8_t prefix) {
      return AddressMessage(seq, r.port, AF_INET, index, prefix)
          .Attribute(IFA_ADDRESS, address)
          .Attribute(IFA_LOCAL, address)
          .Build();
    };
    const auto v6 = [&](int index, std::vector<std::byte> address, std::uint8_t prefix) {
      return AddressMessage(seq, r.port, AF_INET6, index, prefix)
          .Attribute(IFA_ADDRESS, address)
          .Build();
    };
    return {
        {testing::Join({v4(1, Bytes({127, 0, 0, 1}), 8), v6(1, IPv6({0, 0, 0, 0, 0, 0, 0, 1}), 128),
                        v4(2, Bytes({10, 1, 0, 1}), 24)})},
        {v4(2, Bytes({6, 6, 6, 6}), 24), kForeignSender},
        {testing::Join(
            {v6(2, IPv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), 64), v4(3, Bytes({10, 2, 0, 1}), 32)})},
        {DoneMessage(seq, r.port)}};
  }
  if ((header.nlmsg_flags & NLM_F_DUMP) != 0) {
    // The middle message has the previous sequence number but shares its datagram with two good
    // ones. It has to be dropped by itself, without losing br0 behind it.
    return {{testing::Join({Link(r, "lo", NLM_F_MULTI, seq), Link(r, "ghost", NLM_F_MULTI, seq - 1),
                            Link(r, "br0", NLM_F_MULTI, seq)})},
            {Link(r, "forged", NLM_F_MULTI, seq), kForeignSender},
            {Link(r, "tun0", NLM_F_MULTI, seq)},
            {DoneMessage(seq, r.port)}};
  }
  // Checked after the dump branch, so listing all links still works when a lookup by name is
  // refused, and the link can be found that way instead.
  if (refuses_lookup_by_name) {
    return {{ErrorMessage(seq, r.port, -EINVAL)}};
  }
  // A single answer is not multipart, so its flags are 0. The error message with code 0 that
  // follows is netlink's acknowledgement.
  return {{Link(r, RequestedName(r), 0, seq)}, {ErrorMessage(seq, r.port, 0)}};
}

// Shared by all cases, since neither a refused batch receive nor a refused lookup by name may
// alter the output. The link without a kind is reported as "device" and the kind "tun" as
// "tuntap". tun0 has no hardware address, which leaves two blanks before the newline of its
// point-to-point line.
constexpr const char* kReport =
    "Looking at iface: lo \n"
    "device \n"
    "FLAGS: up|loopback \n"
    "CIDR: 127.0.0.1 \n"
    "CIDR: ::1 \n"
    "Looking at iface: br0 \n"
    "bridge \n"
    "FOUND BRIDGE!! 02:00:00:00:00:01 \n"
    "FLAGS: up|broadcast|multicast \n"
    "CIDR: 10.1.0.1 \n"
    "CIDR: 2001:db8::1 \n"
    "Looking at iface: tun0 \n"
    "tuntap \n"
    "FOUND POINTTOPOINT!!  \n"
    "FLAGS: up|pointtopoint|multicast \n"
    "CIDR: 10.2.0.1 \n";

struct FallbackCase {
  const char* label;
  int refusal;  // the errno of every batch receive; 0 takes them
  bool refuses_lookup_by_name;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.label; }

class ReceiveFallbackTest : public ::testing::TestWithParam<FallbackCase> {
 protected:
  std::string Report() {
    const bool refuses_lookup_by_name = GetParam().refuses_lookup_by_name;
    for (int i = 0; i < 32; ++i) {
      // The flag is captured by value because the handlers are held by kernel_, which outlives
      // this function's local.
      kernel_.Answer([refuses_lookup_by_name](const SentRequest& r) {
        return Host(r, refuses_lookup_by_name);
      });
    }
    // Wrapped once and handed to both users. What one socket learns about a refusal has to reach
    // the sockets opened later, and the count of exactly one batch call in the test depends on
    // that.
    const netlink::SocketFactory open_socket = netlink::WithReceiveFallback(kernel_.Factory());
    hostnet::HostNetwork host(open_socket);
    linkinfo::LinkLookup links(open_socket);
    // The callbacks hold references to host and links, so both must stay alive until RunReport
    // returns.
    const ReportPlatform platform{
        .list_interfaces = [&host] { return host.ListInterfaces(); },
        .lookup_link = [&links](std::string_view name) { return links.LookupLink(name); },
        .list_interface_addresses =
            [&host](const InterfaceEntry& entry) { return host.ListInterfaceAddresses(entry); },
    };
    std::string out;
    RunReport(platform, [&out](std::string_view line) { out += line; });
    return out;
  }

  FakeKernel kernel_;
};

TEST_P(ReceiveFallbackTest, SameReportWhetherOrNotTheBatchReceiveIsRefused) {
  // Has to be set before Report(), which does all the opening and receiving.
  kernel_.refuse_batch_receive = GetParam().refusal;
  EXPECT_EQ(Report(), kReport);
  EXPECT_EQ(kernel_.sockets_closed, kernel_.sockets_opened);
  // Several sockets, since each lookup has one of its own; the refusal is met once among them.
  EXPECT_GT(kernel_.sockets_opened, 2);
  if (GetParam().refusal == 0) {
    // receive_calls includes the batch calls, so equality means that no receive went the plain
    // way.
    EXPECT_EQ(kernel_.batch_receive_calls, kernel_.receive_calls);
  } else {
    EXPECT_EQ(kernel_.batch_receive_calls, 1);
    EXPECT_GT(kernel_.receive_calls, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveFallbackTest,
    ::testing::Values(FallbackCase{"batch receive taken", 0, false},
                      FallbackCase{"flags refused (gVisor)", EINVAL, false},
                      FallbackCase{"call not offered", ENOSYS, false},
                      FallbackCase{"call forbidden by a filter", EPERM, false},
                      FallbackCase{"batch taken, lookups by dump", 0, true},
                      FallbackCase{"flags refused, lookups by dump", EINVAL, true},
                      FallbackCase{"call forbidden, lookups by dump", EPERM, true}));

TEST(ReceiveFallbackErrorsTest, OtherReceiveErrorsFailTheExchangeAndKeepTheBatchReceive) {
  FakeKernel kernel;
  for (int i = 0; i < 4; ++i) {
    kernel.Answer([](const SentRequest& r) { return Host(r, false); });
  }
  // One failure, used up by the first listing. ENOMEM says nothing about whether batch receive is
  // supported, so it must surface as an error and not trigger the fallback.
  kernel.receive_errors = {ENOMEM};
  hostnet::HostNetwork host(netlink::WithReceiveFallback(kernel.Factory()));
  EXPECT_FALSE(host.ListInterfaces());
  const auto entries = host.ListInterfaces();
  ASSERT_TRUE(entries);
  // lo, br0 and tun0 once each; the stale and the foreign replies add nothing.
  EXPECT_EQ(entries->size(), 3U);
  // The second listing still used the batch call, so the error did not switch it off.
  EXPECT_EQ(kernel.batch_receive_calls, kernel.receive_calls);
}

}  // namespace
}  // namespace ifreport
