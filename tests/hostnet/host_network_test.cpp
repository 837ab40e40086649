/*
 * Drives HostNetwork against a scripted FakeKernel and checks both the replies it decodes and the
 * requests it sends. Each test queues responders with Answer; a request takes the next one, which
 * builds datagrams carrying that request's own sequence number and port. The link dump is covered
 * first, then the address dump with its strict and plain forms. In both, a single broken message
 * must cost the caller the whole result, so the failure suites place it between valid messages.
 */
#include "hostnet/host_network.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/bytes.hpp"
#include "support/fake_kernel.hpp"
#include "support/message_builder.hpp"

namespace ifreport::hostnet {
namespace {

using ::ifreport::testing::Bytes;
using ::ifreport::testing::Datagram;
using ::ifreport::testing::DoneMessage;
using ::ifreport::testing::ErrorMessage;
using ::ifreport::testing::FakeKernel;
using ::ifreport::testing::IPv6;
using ::ifreport::testing::Join;
using ::ifreport::testing::LinkMessage;
using ::ifreport::testing::MessageBuilder;
using ::ifreport::testing::SentRequest;

// The sequence number and port are copied from the request, so the reply belongs to the dump that
// is waiting for it. The flags are the kernel's raw IFF_ bits, not FlagSet values.
std::vector<std::byte> NamedLink(const SentRequest& r, int index, unsigned flags,
                                 std::string_view name) {
  return LinkMessage(r.sequence(), r.port, index, flags).StringAttribute(IFLA_IFNAME, name).Build();
}

TEST(ListInterfacesTest, OneEntryPerLinkInDumpOrderWithTheFiveFlagsKept) {
  FakeKernel kernel;
  kernel.Answer([](const SentRequest& r) {
    // The dump spans two datagrams and only the second holds the done message, so the entries of
    // both must end up in one list. Indexes 1, 7, 3, 4 are deliberately not ascending: a sorted
    // result would fail.
    return std::vector<Datagram>{
        {Join({NamedLink(r, 1, IFF_UP | IFF_LOOPBACK | IFF_RUNNING | IFF_DYNAMIC, "lo"),
               NamedLink(r, 7, IFF_BROADCAST | IFF_MULTICAST | IFF_PROMISC, "br0")})},
        {Join({NamedLink(r, 3, IFF_UP | IFF_POINTOPOINT | IFF_NOARP | IFF_MULTICAST, "tun0"),
               // Only link messages make entries.
               MessageBuilder(RTM_NEWADDR, NLM_F_MULTI, r.sequence(), r.port).Build(),
               NamedLink(r, 4, 0, "\xc3\xa9th\xff"), DoneMessage(r.sequence(), r.port)})}};
  });
  HostNetwork host(kernel.Factory());
  const auto entries = host.ListInterfaces();
  ASSERT_TRUE(entries);
  // Bits outside FlagSet's five are dropped: IFF_UP | IFF_LOOPBACK | IFF_RUNNING | IFF_DYNAMIC
  // becomes kUp | kLoopback, and IFF_PROMISC and IFF_NOARP vanish likewise. The last name ends in
  // a byte that is not valid UTF-8 and must still come back unchanged.
  EXPECT_EQ(*entries,
            (std::vector<InterfaceEntry>{
                {1, "lo", FlagSet{FlagSet::kUp | FlagSet::kLoopback}},
                {7, "br0", FlagSet{FlagSet::kBroadcast | FlagSet::kMulticast}},
                {3, "tun0", FlagSet{FlagSet::kUp | FlagSet::kPointToPoint | FlagSet::kMulticast}},
                {4, "\xc3\xa9th\xff", FlagSet{0}}}));

  // Both datagrams answer one request, so a second datagram must not cause another one.
  ASSERT_EQ(kernel.requests.size(), 1U);
  const nlmsghdr header = kernel.requests[0].Header();
  EXPECT_EQ(header.nlmsg_type, RTM_GETLINK);
  EXPECT_EQ(header.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
}

struct BrokenLinkCase {
  const char* label;
  // A function rather than ready bytes, because the message needs the sequence number and port of
  // a request that has not been sent yet.
  std::function<std::vector<std::byte>(const SentRequest&)> message;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const BrokenLinkCase& c, std::ostream* os) { *os << c.label; }

class ListInterfacesFailureTest : public ::testing::TestWithParam<BrokenLinkCase> {};

TEST_P(ListInterfacesFailureTest, DeliversNoEntries) {
  FakeKernel kernel;
  kernel.Answer([](const SentRequest& r) {
    // The valid "lo" comes first and the dump ends properly, so a result holding only the good
    // link would be caught here as well as an accepted broken one.
    return std::vector<Datagram>{{Join({NamedLink(r, 1, IFF_UP, "lo"), GetParam().message(r),
                                        DoneMessage(r.sequence(), r.port)})}};
  });
  HostNetwork host(kernel.Factory());
  EXPECT_FALSE(host.ListInterfaces());
}

std::vector<std::byte> AttributeBytes(std::uint16_t length, std::uint16_t type) {
  return testing::RawAttribute(length, type);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListInterfacesFailureTest,
    ::testing::Values(
        BrokenLinkCase{"attribute runs past its message",
                       [](const SentRequest& r) {
                         // The attribute claims 40 bytes, but only 4 bytes of name text follow it.
                         return LinkMessage(r.sequence(), r.port, 2, 0)
                             .Raw(AttributeBytes(40, IFLA_IFNAME))
                             .Raw(Bytes({'e', 't', 'h', 0}))
                             .Build();
                       }},
        BrokenLinkCase{
            "name attribute of length 0",
            [](const SentRequest& r) {
              // The attribute is there but empty, without even the terminating NUL of an empty
              // name.
              return LinkMessage(r.sequence(), r.port, 2, 0).Attribute(IFLA_IFNAME, {}).Build();
            }},
        BrokenLinkCase{
            "no name attribute",
            [](const SentRequest& r) {
              // Well formed in itself: the MTU attribute can be read, but a link without a name
              // fails the dump instead of becoming an entry with an empty name.
              return LinkMessage(r.sequence(), r.port, 2, 0).U32Attribute(IFLA_MTU, 1500).Build();
            }},
        BrokenLinkCase{"shorter than its family header",
                       [](const SentRequest& r) {
                         // The body is 4 bytes, while the ifinfomsg that starts every link message
                         // takes 16.
                         return MessageBuilder(RTM_NEWLINK, NLM_F_MULTI, r.sequence(), r.port)
                             .Raw(Bytes({0, 0, 0, 0}))
                             .Build();
                       }},
        BrokenLinkCase{"error mid-dump", [](const SentRequest& r) {
                         // A done message still follows in the same datagram, and it must not turn
                         // the error into success.
                         return ErrorMessage(r.sequence(), r.port, -EIO);
                       }}));

TEST(ListInterfacesTest, NoSocketNoEntries) {
  FakeKernel kernel;
  // No answer is queued because no request can be sent: the failure comes from the socket factory.
  kernel.refuse_sockets = true;
  HostNetwork host(kernel.Factory());
  EXPECT_FALSE(host.ListInterfaces());
}

// Builds one address message of a dump. IFA_LOCAL is written only when local is not empty, so
// leaving it out gives the ordinary form with IFA_ADDRESS alone, and this helper cannot produce an
// IFA_LOCAL of length 0.
std::vector<std::byte> Address(const SentRequest& r, std::uint8_t family, int index,
                               std::uint8_t prefix, const std::vector<std::byte>& address,
                               const std::vector<std::byte>& local = {}) {
  MessageBuilder message = testing::AddressMessage(r.sequence(), r.port, family, index, prefix);
  message.Attribute(IFA_ADDRESS, address);
  if (!local.empty()) {
    message.Attribute(IFA_LOCAL, local);
  }
  return message.Build();
}

// Index 5 is what ties this entry to the messages below; address messages built here carry no
// name.
const InterfaceEntry kBr0{5, "br0", {}};

TEST(ListInterfaceAddressesTest, KeepsTheEntrysAddressesInDumpOrderLocalEndFirst) {
  FakeKernel kernel;
  kernel.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{
        {Join({Address(r, AF_INET, 5, 24, Bytes({10, 0, 0, 1})),
               Address(r, AF_INET, 6, 24, Bytes({10, 9, 9, 9})),
               // A peer address: IFA_ADDRESS is the far end, IFA_LOCAL ours.
               Address(r, AF_INET, 5, 32, Bytes({10, 2, 0, 2}), Bytes({10, 2, 0, 1})),
               Address(r, AF_INET6, 5, 200, IPv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1})),
               // Families other than IPv4 and IPv6 yield nothing.
               Address(r, AF_PACKET, 5, 0, Bytes({1, 2, 3, 4, 5, 6}))})},
        {DoneMessage(r.sequence(), r.port)}};
  });
  HostNetwork host(kernel.Factory());
  const auto addresses = host.ListInterfaceAddresses(kBr0);
  ASSERT_TRUE(addresses);
  EXPECT_EQ(*addresses, (std::vector<InterfaceAddress>{
                            {AddressFamily::kIPv4, Bytes({10, 0, 0, 1}), 24},
                            {AddressFamily::kIPv4, Bytes({10, 2, 0, 1}), 32},
                            {AddressFamily::kIPv6, IPv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), 200},
                        }));
}

// Under strict checking the kernel honours the index in the request header and dumps only that
// interface. The whole request is compared byte for byte, so an extra attribute or a stray header
// field would also fail.
TEST(ListInterfaceAddressesTest, AsksTheKernelForTheEntrysIndexUnderStrictChecking) {
  FakeKernel kernel;
  kernel.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{DoneMessage(r.sequence(), r.port)}};
  });
  HostNetwork host(kernel.Factory());
  ASSERT_TRUE(host.ListInterfaceAddresses(kBr0));
  EXPECT_EQ(kernel.strict_sockets, 1);

  // Value-initialised, so the prefix length, flags and scope must be zero in the request too.
  ifaddrmsg expected_header{};
  expected_header.ifa_family = AF_UNSPEC;
  expected_header.ifa_index = 5;
  ASSERT_EQ(kernel.requests.size(), 1U);
  const SentRequest& request = kernel.requests[0];
  // The sequence number is taken from the request itself, as its value is not fixed here; the port
  // in the header must be 0.
  EXPECT_EQ(request.bytes,
            MessageBuilder(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, request.sequence(), 0)
                .Header(expected_header)
                .Build());
}

// Without strict checking the request carries index 0 and the answer covers every interface, so
// picking out the entry's addresses falls to HostNetwork: of indexes 4 and 5, only the address on
// 5 may remain.
TEST(ListInterfaceAddressesTest, SendsThePlainDumpWhenStrictCheckingIsRefused) {
  FakeKernel kernel;
  kernel.refuse_strict_checking = true;
  kernel.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{{Join({Address(r, AF_INET, 4, 8, Bytes({1, 1, 1, 1})),
                                        Address(r, AF_INET, 5, 8, Bytes({2, 2, 2, 2})),
                                        DoneMessage(r.sequence(), r.port)})}};
  });
  HostNetwork host(kernel.Factory());
  const auto addresses = host.ListInterfaceAddresses(kBr0);
  ASSERT_TRUE(addresses);
  EXPECT_EQ(*addresses,
            (std::vector<InterfaceAddress>{{AddressFamily::kIPv4, Bytes({2, 2, 2, 2}), 8}}));
  ifaddrmsg sent{};
  // The family header starts right after the nlmsghdr. It is copied out because a byte buffer may
  // not be read through an ifaddrmsg pointer.
  std::memcpy(&sent, kernel.requests[0].bytes.data() + sizeof(nlmsghdr), sizeof(sent));
  EXPECT_EQ(sent.ifa_index, 0U);
}

// Four dumps on one HostNetwork: the first two share a socket, the third fails, and the fourth
// must open a new one. Reusing the old socket would leave the third dump's done message queued
// ahead of the fourth answer.
TEST(ListInterfaceAddressesTest, OneSocketServesEveryDumpUntilOneFails) {
  FakeKernel kernel;
  auto empty = [](const SentRequest& r) {
    return std::vector<Datagram>{{DoneMessage(r.sequence(), r.port)}};
  };
  kernel.Answer(empty);
  kernel.Answer(empty);
  kernel.Answer([](const SentRequest& r) {
    // Cut short: the rest of this dump must not meet the next request on the same socket.
    return std::vector<Datagram>{{Address(r, AF_INET, 5, 8, Bytes({1, 2, 3}))},
                                 {DoneMessage(r.sequence(), r.port)}};
  });
  kernel.Answer(empty);
  HostNetwork host(kernel.Factory());
  EXPECT_TRUE(host.ListInterfaceAddresses(kBr0));
  EXPECT_TRUE(host.ListInterfaceAddresses(kBr0));
  EXPECT_EQ(kernel.sockets_opened, 1);
  EXPECT_FALSE(host.ListInterfaceAddresses(kBr0));
  EXPECT_TRUE(host.ListInterfaceAddresses(kBr0));
  // The failure itself opens nothing: the second socket belongs to the fourth call.
  EXPECT_EQ(kernel.sockets_opened, 2);
}

struct BrokenAddressCase {
  const char* label;
  std::function<std::vector<std::byte>(const SentRequest&)> message;
};

void PrintTo(const BrokenAddressCase& c, std::ostream* os) { *os << c.label; }

class ListInterfaceAddressesFailureTest : public ::testing::TestWithParam<BrokenAddressCase> {};

// The broken message follows a valid address of the same interface, so returning what had been
// read so far would fail the test. All the broken messages that carry an index use 5, the entry's
// own, so filtering cannot hide them.
TEST_P(ListInterfaceAddressesFailureTest, DeliversNoRecords) {
  FakeKernel kernel;
  kernel.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{
        {Join({Address(r, AF_INET, 5, 8, Bytes({1, 1, 1, 1})), GetParam().message(r),
               DoneMessage(r.sequence(), r.port)})}};
  });
  HostNetwork host(kernel.Factory());
  EXPECT_FALSE(host.ListInterfaceAddresses(kBr0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListInterfaceAddressesFailureTest,
    ::testing::Values(
        BrokenAddressCase{"ipv4 address of 16 bytes",
                          [](const SentRequest& r) {
                            // The family decides the length: AF_INET needs exactly 4 bytes, even
                            // though 16 would be a valid IPv6 address.
                            return Address(r, AF_INET, 5, 8, IPv6({1, 2, 3, 4, 5, 6, 7, 8}));
                          }},
        BrokenAddressCase{"ipv6 address of 4 bytes",
                          [](const SentRequest& r) {
                            return Address(r, AF_INET6, 5, 64, Bytes({1, 2, 3, 4}));
                          }},
        BrokenAddressCase{"wrong length local end",
                          [](const SentRequest& r) {
                            // IFA_ADDRESS is a valid 4 bytes here. A malformed IFA_LOCAL must fail
                            // the dump, not fall back to the far end.
                            return Address(r, AF_INET, 5, 8, Bytes({1, 2, 3, 4}), Bytes({1, 2}));
                          }},
        BrokenAddressCase{
            "no address at all",
            [](const SentRequest& r) {
              // The header is complete and names interface 5, but no attribute follows it.
              return testing::AddressMessage(r.sequence(), r.port, AF_INET, 5, 8).Build();
            }},
        BrokenAddressCase{"shorter than its family header",
                          [](const SentRequest& r) {
                            // Only half of the 8-byte ifaddrmsg: family 2 and prefix 8 are there,
                            // but the index, which starts at byte 4, is cut off.
                            return MessageBuilder(RTM_NEWADDR, NLM_F_MULTI, r.sequence(), r.port)
                                .Raw(Bytes({2, 8, 0, 0}))
                                .Build();
                          }},
        BrokenAddressCase{"error mid-dump", [](const SentRequest& r) {
                            // The address read before the error must not be returned as a partial
                            // list.
                            return ErrorMessage(r.sequence(), r.port, -ENODEV);
                          }}));

}  // namespace
}  // namespace ifreport::hostnet
