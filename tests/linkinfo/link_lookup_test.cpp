/*
 * Tests link lookup from the inside out: first the naming of link types, then the decoding of
 * single link messages, then whole lookups against a scripted FakeKernel. LinkShape describes a
 * link and BuildLink turns it into bytes; ByName, ByDump and Refuse wrap those bytes into the
 * answers a kernel could give. A lookup starts with a by-name request and turns to dumping all
 * links once that is refused with EINVAL. The last part covers SR-IOV function lists, whose
 * written length can wrap, and answers too large for the receive buffer.
 */
#include "linkinfo/link_lookup.hpp"

#include <gtest/gtest.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/bytes.hpp"
#include "support/fake_kernel.hpp"
#include "support/message_builder.hpp"

namespace ifreport::linkinfo {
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

// Attribute types of the local end inside IFLA_INFO_DATA. They differ between the two tunnel
// families, so the link's kind must be known before the data can be read.
constexpr std::uint16_t kGreLocal = 6;
constexpr std::uint16_t kVtiLocal = 4;

struct KindCase {
  // No value means that the link has no kind at all, which is named "device"; an empty string is a
  // kind and stays empty.
  std::optional<std::string> kind;
  std::string expected;
};

class LinkTypeNameTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(LinkTypeNameTest, NamesEveryKind) {
  const auto& [kind, expected] = GetParam();
  // The view points into the test parameter, which outlives the call. The local end is left empty
  // because none of the kinds in this table depends on it.
  EXPECT_EQ(LinkTypeName(kind ? std::optional<std::string_view>(*kind) : std::nullopt, {}),
            expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinkTypeNameTest,
    ::testing::Values(KindCase{std::nullopt, "device"}, KindCase{"dummy", "dummy"},
                      KindCase{"ifb", "ifb"}, KindCase{"bridge", "bridge"},
                      KindCase{"vlan", "vlan"}, KindCase{"veth", "veth"},
                      KindCase{"vxlan", "vxlan"}, KindCase{"bond", "bond"},
                      KindCase{"ipvlan", "ipvlan"}, KindCase{"macvlan", "macvlan"},
                      KindCase{"macvtap", "macvtap"}, KindCase{"tun", "tuntap"},
                      KindCase{"ipip", "ipip"}, KindCase{"ip6tnl", "ip6tnl"},
                      KindCase{"sit", "sit"}, KindCase{"vrf", "vrf"}, KindCase{"gtp", "gtp"},
                      KindCase{"xfrm", "xfrm"}, KindCase{"ipoib", "ipoib"},
                      // Kinds missing from the table keep their own text, case and all.
                      KindCase{"wireguard", "wireguard"}, KindCase{"Bridge", "Bridge"},
                      KindCase{"tuntap", "tuntap"}, KindCase{"", ""}));

// The bytes of a tunnel's local end, and whether they must count as IPv4.
struct EndpointShape {
  const char* label;
  std::vector<std::byte> endpoint;
  bool ipv4;
};

const EndpointShape kEndpointShapes[] = {
    {"4 bytes", Bytes({10, 0, 0, 1}), true},
    {"16 bytes mapped", IPv6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}), true},
    {"16 bytes plain", IPv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), false},
    {"16 bytes compatible", IPv6({0, 0, 0, 0, 0, 0, 0x0a00, 0x0001}), false},
    {"16 bytes half mapped", IPv6({0, 0, 0, 0, 0, 0x00ff, 0x0a00, 0x0001}), false},
    {"empty", {}, false},
    {"3 bytes", Bytes({10, 0, 0}), false},
    {"5 bytes", Bytes({10, 0, 0, 1, 0}), false},
    {"20 bytes", std::vector<std::byte>(20), false},
};

// The kind as the kernel reports it, with the name expected for an IPv4 and for any other local
// end.
struct TunnelKind {
  const char* kind;
  const char* ipv4_name;
  const char* ipv6_name;
};

// Both kinds of a pair expect the same two names, since the reported kind selects only the pair:
// "ip6gre" with a 4-byte local end is still "gre".
const TunnelKind kTunnelKinds[] = {
    {"gre", "gre", "ip6gre"},
    {"ip6gre", "gre", "ip6gre"},
    {"gretap", "gretap", "ip6gretap"},
    {"ip6gretap", "gretap", "ip6gretap"},
    {"vti", "vti", "vti6"},
    {"vti6", "vti", "vti6"},
};

// Crosses 6 kinds with 9 shapes, 54 checks in all. Because they share one test, the failure text
// names both the kind and the shape.
TEST(LinkTypeNameTest, TunnelsAreNamedByTheFamilyOfTheirLocalEnd) {
  for (const TunnelKind& tunnel : kTunnelKinds) {
    for (const EndpointShape& shape : kEndpointShapes) {
      EXPECT_EQ(LinkTypeName(tunnel.kind, shape.endpoint),
                shape.ipv4 ? tunnel.ipv4_name : tunnel.ipv6_name)
          << tunnel.kind << " with " << shape.label;
    }
  }
}

// A link message as the kernel sends it: name, optional address, optional kind and data.
struct LinkShape {
  std::string name = "eth0";
  std::optional<std::vector<std::byte>> address;
  std::optional<std::string> kind;
  std::optional<std::pair<std::uint16_t, std::vector<std::byte>>>
      data;  // one IFLA_INFO_DATA attribute
  // When false, IFLA_INFO_DATA is left out altogether, which differs from data that holds no local
  // end. It has no effect without a kind.
  bool data_present = true;
  // SR-IOV virtual functions: IFLA_NUM_VF and IFLA_VFINFO_LIST, before IFLA_LINKINFO, with the
  // list's length written modulo 65,536 as the kernel writes it.
  std::optional<int> virtual_functions;
};

// One IFLA_VF_INFO as the kernel's 6.1 sends it, 296 bytes: the function's MAC attribute, then a
// run of zeros, as its unused VLAN, rate and statistics fields are. Read as top-level attributes,
// zeros are lengths of 0.
void AppendVirtualFunction(MessageBuilder& message, std::uint32_t index) {
  // Laid out as ifla_vf_mac: a 4-byte function index followed by 32 bytes of address room, of
  // which the first six hold the MAC.
  std::vector<std::byte> mac(36, std::byte{0});
  std::memcpy(mac.data(), &index, sizeof(index));
  mac[4] = std::byte{0x02};
  // Only the low byte of the index fits, so MACs repeat from function 256 on; nothing here relies
  // on them being distinct.
  mac[9] = static_cast<std::byte>(index);
  // The sizes add up to the 296 bytes: 4 for the nested header, 4 + 36 for the MAC and 4 + 248 for
  // the statistics. The wrap points used further down depend on this total.
  message.BeginNested(IFLA_VF_INFO)
      .Attribute(IFLA_VF_MAC, mac)
      .Attribute(IFLA_VF_STATS, std::vector<std::byte>(248, std::byte{0}))
      .EndNested();
}

// Writes the attributes in a fixed order: name, address, MTU, function list, link info. Tests rely
// on it, as TruncatedLink expects the name first and the function tests need IFLA_LINKINFO behind
// the list. Dumps pass NLM_F_MULTI in flags; a by-name answer passes none.
std::vector<std::byte> BuildLink(std::uint32_t seq, std::uint32_t port, const LinkShape& shape,
                                 std::uint16_t flags = 0) {
  MessageBuilder message = LinkMessage(seq, port, 3, 0, flags);
  message.StringAttribute(IFLA_IFNAME, shape.name);
  if (shape.address) {
    message.Attribute(IFLA_ADDRESS, *shape.address);
  }
  message.U32Attribute(IFLA_MTU, 1500);
  if (shape.virtual_functions) {
    message.U32Attribute(IFLA_NUM_VF, static_cast<std::uint32_t>(*shape.virtual_functions));
    message.BeginNested(IFLA_VFINFO_LIST);
    for (int i = 0; i < *shape.virtual_functions; ++i) {
      AppendVirtualFunction(message, static_cast<std::uint32_t>(i));
    }
    message.EndNested();
  }
  if (shape.kind) {
    message.BeginNested(IFLA_LINKINFO).StringAttribute(IFLA_INFO_KIND, *shape.kind);
    if (shape.data_present) {
      // A filler attribute of type 1 comes first, so the local end has to be found by its type and
      // not by its position, and data without a local end is still not empty.
      message.BeginNested(IFLA_INFO_DATA).U32Attribute(1, 0);
      if (shape.data) {
        message.Attribute(shape.data->first, shape.data->second);
      }
      message.EndNested();
    }
    message.EndNested();
  }
  return message.Build();
}

// DecodeLinkMessage expects the bytes from the ifinfomsg on, so the netlink header is cut off
// first.
std::optional<DecodedLink> Decode(const LinkShape& shape) {
  const std::vector<std::byte> bytes = BuildLink(1, 1, shape);
  return DecodeLinkMessage(netlink::ByteView(bytes).subspan(sizeof(nlmsghdr)));
}

struct DecodeCase {
  const char* label;
  LinkShape shape;
  LinkInfo expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

class DecodeLinkTest : public ::testing::TestWithParam<DecodeCase> {};

// The name is compared with the shape that was encoded, so the table below only has to state the
// type and the address.
TEST_P(DecodeLinkTest, TakesTypeAndHardwareAddress) {
  const auto decoded = Decode(GetParam().shape);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->name, GetParam().shape.name);
  EXPECT_EQ(decoded->info, GetParam().expected);
}

// An all-zero hardware address counts as none, whether it has 6 bytes or 19, while 4 and 20 bytes
// with content are kept whole. The tunnel rows show that the local end overrides the reported
// kind, and that a missing one gives the IPv6 name. A vti link carrying type 6, gre's number, has
// no local end for this purpose and becomes "vti6".
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeLinkTest,
    ::testing::Values(
        DecodeCase{"no kind, zero address", {.address = std::vector<std::byte>(6)}, {"device", {}}},
        DecodeCase{"no address attribute", {.kind = "tun"}, {"tuntap", {}}},
        DecodeCase{"bridge",
                   {.address = Bytes({0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), .kind = "bridge"},
                   {"bridge", Bytes({0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})}},
        DecodeCase{"gre with a four-byte link address",
                   {.address = Bytes({10, 0, 0, 1}),
                    .kind = "gre",
                    .data = {{kGreLocal, Bytes({10, 0, 0, 1})}}},
                   {"gre", Bytes({10, 0, 0, 1})}},
        DecodeCase{
            "ip6gre with a sixteen-byte local end",
            {.kind = "ip6gre", .data = {{kGreLocal, IPv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1})}}},
            {"ip6gre", {}}},
        DecodeCase{
            "gretap with a sixteen-byte local end",
            {.kind = "gretap", .data = {{kGreLocal, IPv6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1})}}},
            {"ip6gretap", {}}},
        DecodeCase{
            "ip6gre reported, mapped IPv4 local end",
            {.kind = "ip6gre", .data = {{kGreLocal, IPv6({0, 0, 0, 0, 0, 0xffff, 0xa00, 1})}}},
            {"gre", {}}},
        DecodeCase{"gre without a local end", {.kind = "gre"}, {"ip6gre", {}}},
        DecodeCase{"gre without info data", {.kind = "gre", .data_present = false}, {"ip6gre", {}}},
        DecodeCase{"vti reads its own attribute, not gre's",
                   {.kind = "vti", .data = {{kGreLocal, Bytes({10, 0, 0, 1})}}},
                   {"vti6", {}}},
        DecodeCase{"vti with a four-byte local end",
                   {.kind = "vti", .data = {{kVtiLocal, Bytes({10, 0, 0, 1})}}},
                   {"vti", {}}},
        DecodeCase{"infiniband address",
                   {.address = std::vector<std::byte>(19, std::byte{0}), .kind = "ipoib"},
                   {"ipoib", {}}},
        DecodeCase{"twenty-byte address kept whole",
                   {.address = Bytes({0x80, 0, 0, 0x48, 0xfe, 0x80, 0, 0,   0,    0,
                                      0,    0, 0, 2,    0xc9, 3,    0, 0xa, 0xbc, 0xde}),
                    .kind = "ipoib"},
                   {"ipoib", Bytes({0x80, 0, 0, 0x48, 0xfe, 0x80, 0, 0,   0,    0,
                                    0,    0, 0, 2,    0xc9, 3,    0, 0xa, 0xbc, 0xde})}}));

TEST(DecodeLinkTest, MalformedNestingFails) {
  std::vector<std::byte> bytes =
      BuildLink(1, 1, {.kind = "gre", .data = {{kGreLocal, Bytes({10, 0, 0, 1})}}});
  // Stretch the innermost attribute past IFLA_INFO_DATA, its parent.
  const std::size_t local_header = bytes.size() - 8;
  // The local end is the last attribute, a 4-byte header and 4 bytes of address, so its length
  // field sits 8 bytes before the end. Claiming 40 bytes there breaks only the innermost level;
  // the message and both parents keep their true lengths.
  const std::uint16_t stretched = 40;
  std::memcpy(bytes.data() + local_header, &stretched, sizeof(stretched));
  EXPECT_FALSE(DecodeLinkMessage(netlink::ByteView(bytes).subspan(sizeof(nlmsghdr))));
}

// A kind attribute without a single byte is malformed. It must be treated neither as an absent
// kind, which would give "device", nor as an empty name.
TEST(DecodeLinkTest, EmptyKindAttributeFails) {
  std::vector<std::byte> bytes = LinkMessage(1, 1, 3, 0)
                                     .StringAttribute(IFLA_IFNAME, "x")
                                     .BeginNested(IFLA_LINKINFO)
                                     .Attribute(IFLA_INFO_KIND, {})
                                     .EndNested()
                                     .Build();
  EXPECT_FALSE(DecodeLinkMessage(netlink::ByteView(bytes).subspan(sizeof(nlmsghdr))));
}

// Answers a by-name request with the given link messages and then an ack.
FakeKernel::Responder ByName(std::vector<LinkShape> links) {
  // The links are captured by copy, since the responder runs long after ByName has returned.
  return [links](const SentRequest& r) {
    std::vector<Datagram> out;
    for (const LinkShape& link : links) {
      out.push_back({BuildLink(r.sequence(), r.port, link)});
    }
    // Error code 0 is netlink's acknowledgement. It ends the answer, so with no links at all the
    // ack alone says that nothing was found.
    out.push_back({ErrorMessage(r.sequence(), r.port, 0)});
    return out;
  };
}

FakeKernel::Responder Refuse(int error) {
  // Takes the positive errno value; netlink carries it negated.
  return [error](const SentRequest& r) {
    return std::vector<Datagram>{{ErrorMessage(r.sequence(), r.port, -error)}};
  };
}

// Puts all links and the closing done message into one datagram, each link marked NLM_F_MULTI as
// part of a dump, whereas ByName sends one datagram per link and ends with an ack.
FakeKernel::Responder ByDump(std::vector<LinkShape> links) {
  return [links](const SentRequest& r) {
    std::vector<std::byte> datagram;
    for (const LinkShape& link : links) {
      const auto message = BuildLink(r.sequence(), r.port, link, NLM_F_MULTI);
      datagram.insert(datagram.end(), message.begin(), message.end());
    }
    const auto done = DoneMessage(r.sequence(), r.port);
    datagram.insert(datagram.end(), done.begin(), done.end());
    return std::vector<Datagram>{{datagram}};
  };
}

const LinkShape kBridge{.name = "br0", .address = Bytes({2, 0, 0, 0, 0, 1}), .kind = "bridge"};
const LinkInfo kBridgeInfo{"bridge", Bytes({2, 0, 0, 0, 0, 1})};

// Breaks the first attribute only: 200 overwrites the length of the name, far more than the
// message holds. The length in the netlink header stays true, so the message arrives whole and
// fails only when its attributes are read.
std::vector<std::byte> TruncatedLink(const SentRequest& r) {
  std::vector<std::byte> bytes = BuildLink(r.sequence(), r.port, kBridge);
  const std::uint16_t too_long = 200;
  std::memcpy(bytes.data() + sizeof(nlmsghdr) + sizeof(ifinfomsg), &too_long, sizeof(too_long));
  return bytes;
}

// One answer to the by-name request and what must come of it; switches_to_dump also fixes how many
// requests are sent.
struct OutcomeCase {
  const char* label;
  FakeKernel::Responder answer;
  LookupStatus status;
  bool switches_to_dump;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.label; }

class ByNameOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ByNameOutcomeTest, DistinguishesEachAnswer) {
  FakeKernel kernel;
  kernel.Answer(GetParam().answer);
  // Only asked for when the lookup turns to the dump.
  kernel.Answer(ByDump({{.name = "lo"}, kBridge}));
  // The dump is queued for every case but must be used only after EINVAL. The request count below
  // shows this, since a needless dump would make it 2.
  LinkLookup lookup(kernel.Factory());
  const LookupResult result = lookup.Lookup("br0");
  EXPECT_EQ(result.status, GetParam().status);
  if (result.status == LookupStatus::kFound) {
    EXPECT_EQ(result.link, kBridgeInfo);
  }
  EXPECT_EQ(lookup.by_dump(), GetParam().switches_to_dump);
  EXPECT_EQ(kernel.requests.size(), GetParam().switches_to_dump ? 2U : 1U);
  // Checked while lookup is still alive: each socket is closed by the end of the call, not by the
  // destructor.
  EXPECT_EQ(kernel.sockets_closed, kernel.sockets_opened);
}

// EINVAL alone switches to the dump. ENODEV means the same as an ack without a link, and other
// errors fail. Two links for one name fail as well, because a by-name request may be answered by
// one link at most.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByNameOutcomeTest,
    ::testing::Values(
        OutcomeCase{"one link", ByName({kBridge}), LookupStatus::kFound, false},
        OutcomeCase{"no link", ByName({}), LookupStatus::kNotFound, false},
        OutcomeCase{"two links", ByName({kBridge, kBridge}), LookupStatus::kFailed, false},
        OutcomeCase{"EINVAL turns to the dump", Refuse(EINVAL), LookupStatus::kFound, true},
        OutcomeCase{"ENODEV", Refuse(ENODEV), LookupStatus::kNotFound, false},
        OutcomeCase{"another error", Refuse(EPERM), LookupStatus::kFailed, false},
        OutcomeCase{"malformed link message",
                    [](const SentRequest& r) {
                      // The ack that follows must not hide the malformed link, either as success
                      // or as not found.
                      return std::vector<Datagram>{{TruncatedLink(r)},
                                                   {ErrorMessage(r.sequence(), r.port, 0)}};
                    },
                    LookupStatus::kFailed, false}));

TEST(LinkLookupTest, SendsExactlyTheByNameRequest) {
  FakeKernel kernel;
  kernel.Answer(ByName({kBridge}));
  LinkLookup lookup(kernel.Factory());
  // LookupLink gives just the link, without the status that Lookup reports.
  ASSERT_EQ(lookup.LookupLink("br0"), kBridgeInfo);
  ASSERT_EQ(kernel.requests.size(), 1U);
  const SentRequest& request = kernel.requests[0];
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  // Compared byte for byte, so the order of the attributes counts too. NLM_F_ACK without
  // NLM_F_DUMP makes the kernel close its answer with an ack, on which the lookup relies to know
  // that nothing more comes.
  EXPECT_EQ(request.bytes,
            MessageBuilder(RTM_GETLINK, NLM_F_REQUEST | NLM_F_ACK, request.sequence(), 0)
                .Header(header)
                .U32Attribute(IFLA_EXT_MASK, RTEXT_FILTER_VF)
                .StringAttribute(IFLA_IFNAME, "br0")
                .Build());
}

// Three lookups make four requests: the first is refused by name and repeated as a dump, the other
// two dump at once. The refusal is remembered in the LinkLookup object.
TEST(LinkLookupTest, AfterARefusalEveryLookupGoesStraightToTheDump) {
  FakeKernel kernel;
  kernel.Answer(Refuse(EINVAL));
  kernel.Answer(ByDump({{.name = "lo"}, kBridge}));
  kernel.Answer(ByDump({{.name = "lo"}, kBridge}));
  kernel.Answer(ByDump({{.name = "lo"}, kBridge}));
  LinkLookup lookup(kernel.Factory());
  EXPECT_EQ(lookup.LookupLink("br0"), kBridgeInfo);
  EXPECT_EQ(lookup.LookupLink("lo"), (LinkInfo{"device", {}}));
  // Names match byte for byte: no prefix, no case folding.
  EXPECT_EQ(lookup.Lookup("br").status, LookupStatus::kNotFound);
  ASSERT_EQ(kernel.requests.size(), 4U);

  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  // Starts at 1 because request 0 is the refused by-name one. The dumps carry no name, so the
  // matching has to happen on this side.
  for (std::size_t i = 1; i < kernel.requests.size(); ++i) {
    const SentRequest& request = kernel.requests[i];
    EXPECT_EQ(request.bytes,
              MessageBuilder(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, request.sequence(), 0)
                  .Header(header)
                  .U32Attribute(IFLA_EXT_MASK, RTEXT_FILTER_VF)
                  .Build());
  }
  // One socket for each request, even for the two requests of the first lookup.
  EXPECT_EQ(kernel.sockets_opened, 4);
  EXPECT_EQ(kernel.sockets_closed, 4);
}

TEST(LinkLookupTest, DumpModeTakesTheFirstLinkOfTheName) {
  FakeKernel kernel;
  kernel.Answer(Refuse(EINVAL));
  // Same name and address but another kind, so the result tells which of the two was taken. Unlike
  // two links in a by-name answer, a repeated name in a dump is no failure.
  LinkShape second = kBridge;
  second.kind = "veth";
  kernel.Answer(ByDump({kBridge, second}));
  LinkLookup lookup(kernel.Factory());
  EXPECT_EQ(lookup.LookupLink("br0"), kBridgeInfo);
}

TEST(LinkLookupTest, DumpModeFailsOnAnyMalformedLink) {
  FakeKernel kernel;
  kernel.Answer(Refuse(EINVAL));
  kernel.Answer([](const SentRequest& r) {
    // The wanted link comes first and is intact. The lookup still has to read the rest of the dump
    // and fail on the broken link behind it.
    return std::vector<Datagram>{{Join({BuildLink(r.sequence(), r.port, kBridge, NLM_F_MULTI),
                                        TruncatedLink(r), DoneMessage(r.sequence(), r.port)})}};
  });
  LinkLookup lookup(kernel.Factory());
  EXPECT_EQ(lookup.Lookup("br0").status, LookupStatus::kFailed);
}

// Dump mode belongs to one LinkLookup and is not shared: the second object meets the by-name
// answer first, although the same kernel had refused the first object.
TEST(LinkLookupTest, EachRunStartsByName) {
  FakeKernel kernel;
  kernel.Answer(Refuse(EINVAL));
  kernel.Answer(ByDump({kBridge}));
  kernel.Answer(ByName({kBridge}));
  LinkLookup first_run(kernel.Factory());
  EXPECT_TRUE(first_run.LookupLink("br0"));
  LinkLookup second_run(kernel.Factory());
  EXPECT_TRUE(second_run.LookupLink("br0"));
  EXPECT_FALSE(second_run.by_dump());
}

// A physical function with n SR-IOV virtual functions; from 222 of them the list's length wraps.
LinkShape PhysicalFunction(int functions) {
  // The kind serves as a marker: it is in IFLA_LINKINFO, behind the function list, so a reader
  // that loses its way in the list would miss it and report something other than "bridge".
  return {.name = "eth0",
          .address = Bytes({2, 0, 0, 0, 0, 0x0f}),
          .kind = "bridge",
          .virtual_functions = functions};
}
const LinkInfo kPhysicalFunctionInfo{"bridge", Bytes({2, 0, 0, 0, 0, 0x0f})};

// Checks the test data itself: if BuildLink did not wrap the length, the lookups with many
// functions would pass without exercising the wrap.
TEST(VirtualFunctionListTest, TheShapeWrapsAsTheKernelsDoes) {
  const std::vector<std::byte> bytes = BuildLink(1, 1, PhysicalFunction(222));
  netlink::AttributeReader attributes(
      netlink::ByteView(bytes).subspan(sizeof(nlmsghdr) + sizeof(ifinfomsg)));
  std::optional<netlink::Attribute> list;
  // Attributes before the list are stepped over. The assertion inside ends the loop if the message
  // runs out before the list is found.
  while (!list || list->type != IFLA_VFINFO_LIST) {
    list = attributes.Next();
    ASSERT_TRUE(list);
  }
  // 4 + 222 * 296 = 65,716 bytes, written as 180.
  EXPECT_EQ(list->payload.size() + sizeof(nlattr), 180U);
}

// Answers a by-name request with the link, its virtual functions only when the request asks for
// them, and the ack.
FakeKernel::Responder PhysicalFunctionByName(int functions) {
  return [functions](const SentRequest& r) {
    bool asks_for_functions = false;
    // The clamp keeps subspan within the buffer when a request is shorter than its two headers;
    // the reader then simply finds no attributes.
    netlink::AttributeReader attributes(netlink::ByteView(r.bytes).subspan(
        std::min(r.bytes.size(), sizeof(nlmsghdr) + sizeof(ifinfomsg))));
    while (const auto attribute = attributes.Next()) {
      // The mask is in host order, as netlink is.
      const std::optional<std::uint32_t> mask =
          attribute->type == IFLA_EXT_MASK ? netlink::ReadExact<std::uint32_t>(attribute->payload)
                                           : std::nullopt;
      // Once seen, the flag stays set whatever attributes follow.
      asks_for_functions = asks_for_functions || (mask && (*mask & RTEXT_FILTER_VF) != 0);
    }
    LinkShape shape = PhysicalFunction(functions);
    if (!asks_for_functions) {
      // Without RTEXT_FILTER_VF the answer has neither the count nor the list, which makes it
      // small enough for any buffer used here.
      shape.virtual_functions.reset();
    }
    return std::vector<Datagram>{{BuildLink(r.sequence(), r.port, shape)},
                                 {ErrorMessage(r.sequence(), r.port, 0)}};
  };
}

// The number of virtual functions and the way the lookup reaches the link.
struct FunctionsCase {
  int functions;
  bool by_dump;
};

void PrintTo(const FunctionsCase& c, std::ostream* os) {
  *os << c.functions << " functions, " << (c.by_dump ? "by dump" : "by name");
}

class VirtualFunctionLookupTest : public ::testing::TestWithParam<FunctionsCase> {};

// Every count reads the same link: nothing of the list is taken for a top-level attribute, and
// IFLA_LINKINFO behind it is found. Large answers overrun the default receive buffer and do not
// fit the first receive slots, so the lookup asks again as often as that takes.
TEST_P(VirtualFunctionLookupTest, EveryCountGivesTheSameLink) {
  const auto [functions, by_dump] = GetParam();
  FakeKernel kernel;
  if (by_dump) {
    // Takes up the by-name request, so that the lookup goes on in dump mode with the answers
    // queued below.
    kernel.Answer(Refuse(EINVAL));
  }
  // Six copies leave room for repeated requests; the number needed depends on the size of the
  // answer, and the rest go unused.
  for (int i = 0; i < 6; ++i) {
    kernel.Answer(by_dump ? ByDump({{.name = "lo"}, PhysicalFunction(functions)})
                          : PhysicalFunctionByName(functions));
  }
  LinkLookup lookup(kernel.Factory());
  EXPECT_EQ(lookup.LookupLink("eth0"), kPhysicalFunctionInfo) << functions << " functions";
  // A by-name lookup must stay by name however large its answer is: asking again is not the same
  // as turning to the dump.
  EXPECT_EQ(lookup.by_dump(), by_dump);
}

// 221 is the last count that fits, with 4 + 221 * 296 = 65,420 bytes. 222 wraps to 180, 256 makes
// 75,780 and is written as 10,244, and 1024 makes 303,108, which wraps four times and is written
// as 40,964. So the written length may be small or large and says nothing by itself about a wrap.
INSTANTIATE_TEST_SUITE_P(Counts, VirtualFunctionLookupTest,
                         ::testing::Values(FunctionsCase{0, false}, FunctionsCase{1, false},
                                           FunctionsCase{221, false}, FunctionsCase{222, false},
                                           FunctionsCase{256, false}, FunctionsCase{437, false},
                                           FunctionsCase{1024, false}, FunctionsCase{0, true},
                                           FunctionsCase{222, true}, FunctionsCase{512, true},
                                           FunctionsCase{1024, true}),
                         [](const ::testing::TestParamInfo<FunctionsCase>& named) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the text of PrintTo, with its spaces and comma, cannot
                           // serve. A case reads as 222_ByDump.
                           return std::to_string(named.param.functions) +
                                  (named.param.by_dump ? "_ByDump" : "_ByName");
                         });

TEST(VirtualFunctionListTest, AListItsChildrenDoNotAccountForIsTakenAtItsLength) {
  // Unwrapped, with a child that is no IFLA_VF_INFO: the list is opaque, as any attribute is.
  const std::vector<std::byte> bytes = LinkMessage(1, 1, 3, 0)
                                           .StringAttribute(IFLA_IFNAME, "eth0")
                                           .BeginNested(IFLA_VFINFO_LIST)
                                           .U32Attribute(IFLA_VF_INFO, 7)
                                           .U32Attribute(IFLA_VF_INFO + 1, 7)
                                           .EndNested()
                                           .BeginNested(IFLA_LINKINFO)
                                           .StringAttribute(IFLA_INFO_KIND, "veth")
                                           .EndNested()
                                           .Build();
  // The list is 20 bytes long, a 4-byte header and two children of 8, and IFLA_LINKINFO starts
  // right behind it. Finding "veth" shows that the written length was followed and not replaced by
  // one worked out from the children.
  const auto decoded = DecodeLinkMessage(netlink::ByteView(bytes).subspan(sizeof(nlmsghdr)));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->name, "eth0");
  EXPECT_EQ(decoded->info.type_name, "veth");
}

TEST(LinkLookupTest, AnOverrunLookupIsAskedAgainWithALargerReceiveBuffer) {
  FakeKernel kernel;
  // Makes the answer larger than the default receive buffer, so the first attempt is overrun even
  // though the link itself is small.
  kernel.answer_size = 300'000;
  kernel.Answer(ByName({kBridge}));
  kernel.Answer(ByName({kBridge}));
  LinkLookup lookup(kernel.Factory());
  EXPECT_EQ(lookup.LookupLink("br0"), kBridgeInfo);
  EXPECT_EQ(kernel.requests.size(), 2U);
  // Exactly one entry: the first attempt leaves the buffer at its default, and only the repeat
  // asks for a larger one.
  EXPECT_EQ(kernel.receive_buffers_asked,
            std::vector<std::size_t>{netlink::Client::kFirstReceiveBuffer});
  // The same request again, but for its sequence number.
  const auto body = [](const SentRequest& r) {
    // Drops the netlink header, which holds the sequence number, and keeps the family header and
    // the attributes.
    return std::vector<std::byte>(r.bytes.begin() + sizeof(nlmsghdr), r.bytes.end());
  };
  EXPECT_EQ(body(kernel.requests[0]), body(kernel.requests[1]));
}

// Where the process may not pass the system's cap, the answer with thousands of functions never
// fits: the last request leaves the functions out, and asks for nothing else differently.
TEST(LinkLookupTest, WhereNoBufferHoldsItTheFunctionsAreLeftOut) {
  FakeKernel kernel;
  // 4096 functions make a list of 4 + 4096 * 296 = 1,212,420 bytes, nearly three times this cap,
  // so asking again with a larger buffer cannot succeed.
  kernel.receive_buffer_cap = 425'984;
  for (int i = 0; i < 4; ++i) {
    kernel.Answer(PhysicalFunctionByName(4096));
  }
  LinkLookup lookup(kernel.Factory());
  // Leaving the functions out costs the caller nothing, since the result holds only the type name
  // and the hardware address.
  EXPECT_EQ(lookup.LookupLink("eth0"), kPhysicalFunctionInfo);
  // One answer more is queued than is used, so the count is set by the lookup and not by the
  // script running out.
  ASSERT_EQ(kernel.requests.size(), 3U);
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  const SentRequest& last = kernel.requests.back();
  // The same by-name request without IFLA_EXT_MASK, which is what makes PhysicalFunctionByName
  // drop the list.
  EXPECT_EQ(last.bytes, MessageBuilder(RTM_GETLINK, NLM_F_REQUEST | NLM_F_ACK, last.sequence(), 0)
                            .Header(header)
                            .StringAttribute(IFLA_IFNAME, "eth0")
                            .Build());
}

TEST(LinkLookupTest, NoSocketFailsTheLookup) {
  FakeKernel kernel;
  kernel.refuse_sockets = true;
  LinkLookup lookup(kernel.Factory());
  // Reported as failed and not as not found, because the kernel was never asked.
  EXPECT_EQ(lookup.Lookup("br0").status, LookupStatus::kFailed);
}

}  // namespace
}  // namespace ifreport::linkinfo
