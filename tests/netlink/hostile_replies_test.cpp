// Replies built to break a parser: each must give the caller an error, never a crash or a read
// past the buffer (the sanitizer build checks the latter).

#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "hostnet/host_network.hpp"
#include "linkinfo/link_lookup.hpp"
#include "support/bytes.hpp"
#include "support/fake_kernel.hpp"
#include "support/message_builder.hpp"

namespace ifreport {
namespace {

using ::ifreport::testing::Bytes;
using ::ifreport::testing::Datagram;
using ::ifreport::testing::DoneMessage;
using ::ifreport::testing::ErrorMessage;
using ::ifreport::testing::FakeKernel;
using ::ifreport::testing::Join;
using ::ifreport::testing::LinkMessage;
using ::ifreport::testing::MessageBuilder;
using ::ifreport::testing::SentRequest;

using ::ifreport::testing::RawAttribute;

// The payload of a link or address message: its family header, then the given attribute bytes.
template <typename Header>
std::vector<std::byte> Payload(const Header& header, std::vector<std::byte> attributes) {
  // The attribute bytes are copied as they are, with no padding and no check of their lengths, so
  // a malformed attribute reaches the decoder unchanged.
  std::vector<std::byte> out(sizeof(Header) + attributes.size());
  std::memcpy(out.data(), &header, sizeof(Header));
  // An empty vector may return a null data(), which memcpy does not permit even for a size of 0.
  if (!attributes.empty()) {
    std::memcpy(out.data() + sizeof(Header), attributes.data(), attributes.size());
  }
  return out;
}

std::vector<std::byte> LinkPayload(std::vector<std::byte> attributes) {
  ifinfomsg header{};
  header.ifi_index = 5;
  return Payload(header, std::move(attributes));
}

std::vector<std::byte> AddressPayload(std::vector<std::byte> attributes) {
  ifaddrmsg header{};
  header.ifa_family = AF_INET;
  // Has to equal the index passed to DecodeInterfaceAddress in the test below; otherwise the
  // message could be turned down for its interface and not for its attributes.
  header.ifa_index = 5;
  header.ifa_prefixlen = 24;
  return Payload(header, std::move(attributes));
}

// The first argument is the length written into the attribute header, whatever the data's real
// size. Here it is right: 4 bytes of header plus 4 of data make 8, for the address below too.
const std::vector<std::byte> kName = RawAttribute(8, IFLA_IFNAME, Bytes({'b', 'r', '0', 0}));
const std::vector<std::byte> kAddress = RawAttribute(8, IFA_ADDRESS, Bytes({10, 0, 0, 1}));

std::vector<std::byte> Concat(std::initializer_list<std::vector<std::byte>> parts) {
  return Join(parts);
}

struct HostileCase {
  const char* label;
  std::vector<std::byte> attributes;  // behind the family header of each message kind
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.label; }

class HostileAttributesTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileAttributesTest, EveryDecoderRejectsIt) {
  // A valid attribute goes first, so each decoder has already met something usable when it reaches
  // the malformed one and must still reject the whole message.
  const std::vector<std::byte> link = LinkPayload(Concat({kName, GetParam().attributes}));
  EXPECT_FALSE(hostnet::DecodeInterfaceEntry(link));
  EXPECT_FALSE(linkinfo::DecodeLinkMessage(link));
  std::vector<InterfaceAddress> out;
  EXPECT_FALSE(hostnet::DecodeInterfaceAddress(
      AddressPayload(Concat({kAddress, GetParam().attributes})), 5, out));
  // The valid address before the bad attribute must not be left behind in the output when decoding
  // fails.
  EXPECT_TRUE(out.empty());
}

// Lengths 0 to 3 are below the 4-byte attribute header, and a length of 0 would keep a naive loop
// in place forever. Rounded up to a multiple of four, 0xffff becomes 0x10000, which is 0 in 16
// bits. A length of 9 claims one byte more than the 4 + 4 present, and the last case has 2 of a
// header's 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileAttributesTest,
    ::testing::Values(
        HostileCase{"attribute length 0", RawAttribute(0, 1, Bytes({1, 2, 3, 4}))},
        HostileCase{"attribute length 1", RawAttribute(1, 1, Bytes({1, 2, 3, 4}))},
        HostileCase{"attribute length 2", RawAttribute(2, 1, Bytes({1, 2, 3, 4}))},
        HostileCase{"attribute length 3", RawAttribute(3, 1, Bytes({1, 2, 3, 4}))},
        HostileCase{"attribute length that wraps when aligned", RawAttribute(0xffff, 1, {})},
        HostileCase{"attribute one byte past the message", RawAttribute(9, 1, Bytes({1, 2, 3, 4}))},
        HostileCase{"half an attribute header at the end", Bytes({8, 0})}));

// The kind really takes 8 bytes, so its claim of 16 reaches 8 bytes beyond its parent, exactly
// over the MTU attribute that follows. It ends where the message ends, so a check against the
// message alone would pass; the nested attribute has to be held to its parent's bounds.
TEST(HostileLinkTest, NestedKindRunningPastItsParentFailsTheLookupDecode) {
  // IFLA_LINKINFO claims 12 bytes; the kind inside it claims 16.
  const std::vector<std::byte> link = LinkPayload(Concat(
      {kName,
       RawAttribute(12, IFLA_LINKINFO, RawAttribute(16, IFLA_INFO_KIND, Bytes({'g', 'r', 'e', 0}))),
       RawAttribute(8, IFLA_MTU, Bytes({0, 5, 0, 0}))}));
  EXPECT_FALSE(linkinfo::DecodeLinkMessage(link));
}

// Link messages of about 1 KiB each, as many as fill `size` bytes of one datagram exactly.
std::vector<std::byte> FullDatagram(const SentRequest& r, std::size_t size, int& count) {
  std::vector<std::byte> datagram;
  const std::vector<std::byte> filler(1000, std::byte{0x11});
  // Starts again at each call, because the same answer is built twice and the caller compares the
  // count with a single listing.
  count = 0;
  // Stops with at most 2048 bytes left, which leaves room for one more link and the done message.
  // The size must not be below 2048, as this unsigned subtraction would wrap.
  while (datagram.size() < size - 2048) {
    ++count;
    const auto message = LinkMessage(r.sequence(), r.port, count, 0)
                             .StringAttribute(IFLA_IFNAME, "if" + std::to_string(count))
                             .Attribute(IFLA_AF_SPEC, filler)
                             .Build();
    datagram.insert(datagram.end(), message.begin(), message.end());
  }
  // The last message takes up exactly the rest.
  const std::size_t rest = size - datagram.size() - DoneMessage(0, 0).size();
  ++count;
  auto last = LinkMessage(r.sequence(), r.port, count, 0)
                  .StringAttribute(IFLA_IFNAME, "if" + std::to_string(count));
  const std::size_t used = last.Build().size();
  // The 4 bytes are the header of the filler attribute added next. If they did not fit, the
  // filler's size would wrap to a huge number.
  EXPECT_GE(rest, used + 4);
  last.Attribute(IFLA_AF_SPEC, std::vector<std::byte>(rest - used - 4, std::byte{0x22}));
  const auto done = DoneMessage(r.sequence(), r.port);
  return Join({datagram, last.Build(), done});
}

TEST(HostileDatagramTest, A64KiBDatagramEndingExactlyInItsLastMessageIsReadWhole) {
  FakeKernel kernel;
  int count = 0;
  auto answer = [&count](const SentRequest& r) {
    std::vector<std::byte> datagram = FullDatagram(r, 65536, count);
    // Confirms that the datagram is full to the last byte, which the test depends on.
    EXPECT_EQ(datagram.size(), 65536U);
    return std::vector<Datagram>{{std::move(datagram)}};
  };
  // The first answer does not fit the first buffer and is asked for again.
  kernel.Answer(answer);
  kernel.Answer(answer);
  hostnet::HostNetwork host(kernel.Factory());
  const auto entries = host.ListInterfaces();
  ASSERT_TRUE(entries);
  // Stops the test on a mismatch, so back() is not called on an empty list. The last name then
  // shows that the message nearest the end was read too.
  ASSERT_EQ(static_cast<int>(entries->size()), count);
  EXPECT_EQ(entries->back().name, "if" + std::to_string(count));
}

TEST(HostileDatagramTest, UnpaddedLastMessageAtTheEndOfTheDatagram) {
  FakeKernel kernel;
  kernel.Answer([](const SentRequest& r) {
    // "br01" plus NUL makes the message length 37, not a multiple of four, with no padding.
    std::vector<std::byte> link =
        LinkMessage(r.sequence(), r.port, 5, 0).StringAttribute(IFLA_IFNAME, "br01").Build();
    // The first four bytes of a netlink message are its length without padding. The 16-byte
    // header, 16 bytes of ifinfomsg, 4 of attribute header and 5 of name add up to 41, which
    // alignment would round to 44.
    std::uint32_t length = 0;
    std::memcpy(&length, link.data(), 4);
    // A parser that steps by the aligned length would now land beyond the datagram, and must take
    // that as its end and not as an error.
    link.resize(length);
    // The done message for another sequence number comes first and must be passed over without
    // ending the dump. The real one has its own datagram, which keeps the unpadded link last in
    // this one.
    return std::vector<Datagram>{{Join({DoneMessage(r.sequence() + 1, r.port), link})},
                                 {DoneMessage(r.sequence(), r.port)}};
  });
  hostnet::HostNetwork host(kernel.Factory());
  const auto entries = host.ListInterfaces();
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1U);
  EXPECT_EQ(entries->front().name, "br01");
}

// An error message needs 4 bytes for its code and this one has 2, so it cannot be read as an
// acknowledgement. The good reply before it does not count without one: the lookup fails rather
// than returning br0.
TEST(HostileDatagramTest, ShortErrorAfterALookupReplyFailsTheLookup) {
  FakeKernel kernel;
  kernel.Answer([](const SentRequest& r) {
    return std::vector<Datagram>{
        {LinkMessage(r.sequence(), r.port, 5, 0).StringAttribute(IFLA_IFNAME, "br0").Build()},
        {MessageBuilder(NLMSG_ERROR, 0, r.sequence(), r.port).Raw(Bytes({0, 0})).Build()}};
  });
  linkinfo::LinkLookup lookup(kernel.Factory());
  EXPECT_EQ(lookup.Lookup("br0").status, linkinfo::LookupStatus::kFailed);
}

}  // namespace
}  // namespace ifreport
