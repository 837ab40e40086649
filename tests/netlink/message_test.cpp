/*
 * Feeds hand-built netlink bytes to the parsing and building code, and checks both what is read
 * and how a bad length is reported. AttributeReader and MessageReader are driven the same way:
 * Next() is called until it yields nothing, and then Malformed() tells a clean end from a fault,
 * so each case table holds both the expected yield and that flag. The helpers write header lengths
 * exactly as given, even impossible ones. RequestBuilder is checked in the opposite direction, by
 * comparing its output byte for byte with that of the independent MessageBuilder.
 */
#include "netlink/message.hpp"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.hpp"
#include "support/message_builder.hpp"

namespace ifreport::netlink {
namespace {

using ::ifreport::testing::Bytes;
using ::ifreport::testing::MessageBuilder;

using ::ifreport::testing::RawAttribute;

std::vector<std::byte> AttributeHeader(std::uint16_t length, std::uint16_t type) {
  return RawAttribute(length, type);
}

// The parts are joined with no padding added, so a case that needs padding between attributes must
// spell out the zero bytes itself.
std::vector<std::byte> Concat(std::initializer_list<std::vector<std::byte>> parts) {
  return testing::Join(parts);
}

struct AttributeCase {
  const char* label;
  std::vector<std::byte> area;
  std::vector<std::uint16_t> expected_types;  // attributes read before the end or the fault
  bool malformed;
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.label; }

class AttributeReaderTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeReaderTest, StopsAtTheEndOrAtTheFirstFault) {
  AttributeReader reader(GetParam().area);
  std::vector<std::uint16_t> types;
  // Next() yields nothing both at the end and at a fault, so the loop finishes either way and only
  // Malformed() below separates the two.
  while (const auto attribute = reader.Next()) {
    types.push_back(attribute->type);
    // Every payload lies inside the area.
    const auto* begin = GetParam().area.data();
    EXPECT_GE(attribute->payload.data(), begin);
    EXPECT_LE(attribute->payload.data() + attribute->payload.size(),
              begin + GetParam().area.size());
  }
  EXPECT_EQ(types, GetParam().expected_types);
  EXPECT_EQ(reader.Malformed(), GetParam().malformed);
}

// An attribute's length counts its own 4-byte header but not the padding after it. Length 8
// therefore means 4 payload bytes, and length 5 means one payload byte with the next header at
// offset 8. The last attribute may leave its padding out, as in the 5-byte area. Lengths 0 to 3
// cannot even cover the header; accepting 0 would leave a reader standing on the same attribute
// for ever.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeReaderTest,
    ::testing::Values(
        AttributeCase{"empty area", {}, {}, false},
        AttributeCase{"two aligned",
                      Concat({AttributeHeader(8, 1), Bytes({1, 2, 3, 4}), AttributeHeader(4, 2)}),
                      {1, 2},
                      false},
        AttributeCase{"unaligned last attribute ends the area",
                      Concat({AttributeHeader(5, 3), Bytes({9})}),
                      {3},
                      false},
        AttributeCase{"padding skipped",
                      Concat({AttributeHeader(5, 3), Bytes({9, 0, 0, 0}), AttributeHeader(4, 4)}),
                      {3, 4},
                      false},
        AttributeCase{
            "nested flag masked", Concat({AttributeHeader(4, 18 | NLA_F_NESTED)}), {18}, false},
        AttributeCase{"length 0", Concat({AttributeHeader(0, 1), Bytes({0, 0, 0, 0})}), {}, true},
        AttributeCase{"length 1", Concat({AttributeHeader(1, 1), Bytes({0, 0, 0, 0})}), {}, true},
        AttributeCase{"length 2", Concat({AttributeHeader(2, 1), Bytes({0, 0, 0, 0})}), {}, true},
        AttributeCase{"length 3", Concat({AttributeHeader(3, 1), Bytes({0, 0, 0, 0})}), {}, true},
        AttributeCase{
            "runs past the area", Concat({AttributeHeader(12, 1), Bytes({1, 2, 3, 4})}), {}, true},
        AttributeCase{"second runs past the area",
                      Concat({AttributeHeader(4, 1), AttributeHeader(0xffff, 2)}),
                      {1},
                      true},
        AttributeCase{"trailing bytes shorter than a header",
                      Concat({AttributeHeader(4, 1), Bytes({7, 7})}),
                      {1},
                      true}));

TEST(AttributeReaderTest, NestedAttributeCannotReachPastItsParent) {
  // The parent claims 8 bytes; its child claims 12, reaching into the sibling behind it.
  const std::vector<std::byte> area = Concat(
      {AttributeHeader(8, 18), AttributeHeader(12, 1), AttributeHeader(8, 2), Bytes({1, 2, 3, 4})});
  AttributeReader outer(area);
  const auto parent = outer.Next();
  ASSERT_TRUE(parent);
  // The parent's length of 8 leaves a 4-byte payload, which is just the child's header. The
  // child's claim of 12 must be measured against those 4 bytes and not against the 16 of the whole
  // area, where it would fit.
  AttributeReader inner(parent->payload);
  EXPECT_FALSE(inner.Next());
  EXPECT_TRUE(inner.Malformed());
  // A fault inside the nested payload belongs to the inner reader alone. The outer one goes on at
  // offset 8 and finds the sibling, which ends exactly at byte 16.
  EXPECT_TRUE(outer.Next());
  EXPECT_FALSE(outer.Malformed());
}

TEST(ParseAttributesTest, KeepsTheLastOfEachTypeAndIgnoresHigherTypes) {
  const std::vector<std::byte> area =
      Concat({AttributeHeader(5, 1), Bytes({1, 0, 0, 0}), AttributeHeader(5, 1),
              Bytes({2, 0, 0, 0}), AttributeHeader(4, 200)});
  // Type 200 lies far beyond this small table and must be passed over without failing the parse or
  // writing outside the table.
  AttributeTable<4> table;
  ASSERT_TRUE(ParseAttributes(area, table));
  ASSERT_TRUE(table[1]);
  // The stored payload is one byte, 5 minus the 4-byte header; the three zero bytes after it are
  // padding and must not show up here.
  EXPECT_EQ(std::vector<std::byte>(table[1]->begin(), table[1]->end()), Bytes({2}));
  EXPECT_FALSE(table[2]);
}

// Netlink fields are in host byte order, so the bytes are laid out as this machine stores them.
TEST(ReadExactTest, AcceptsOnlyTheExactSize) {
  const std::uint32_t value = 0x01020304;
  // One byte more than the value needs, so that the same buffer serves as an exact, a short and an
  // overlong input.
  std::vector<std::byte> bytes(5);
  std::memcpy(bytes.data(), &value, sizeof(value));
  EXPECT_EQ(ReadExact<std::uint32_t>(ByteView(bytes).first(4)), value);
  EXPECT_FALSE(ReadExact<std::uint32_t>(ByteView(bytes).first(3)));
  EXPECT_FALSE(ReadExact<std::uint32_t>(bytes));
}

TEST(SplitFamilyHeaderTest, RejectsAPayloadShorterThanTheHeader) {
  // An ifinfomsg takes 16 bytes, so 15 is the longest payload that must be refused, while 16
  // leaves an empty remainder for the attributes.
  const std::vector<std::byte> bytes(15);
  EXPECT_FALSE(SplitFamilyHeader<ifinfomsg>(bytes));
  const std::vector<std::byte> exact(16);
  const auto split = SplitFamilyHeader<ifinfomsg>(exact);
  ASSERT_TRUE(split);
  EXPECT_TRUE(split->second.empty());
}

TEST(ReadStringAttributeTest, DropsTheLastByteAndRefusesEmpty) {
  // The explicit count of 5 keeps the NUL in the string. The single zero byte below is thus a
  // valid empty text, whereas an attribute with no bytes has no terminator to drop and is refused.
  EXPECT_EQ(ReadStringAttribute(testing::BytesOf(std::string("eth0\0", 5))), "eth0");
  EXPECT_EQ(ReadStringAttribute(Bytes({0})), "");
  EXPECT_FALSE(ReadStringAttribute({}));
}

struct MessageCase {
  const char* label;
  std::vector<std::byte> datagram;
  std::size_t expected_messages;
  bool malformed;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.label; }

class MessageReaderTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageReaderTest, SplitsWithinTheDatagram) {
  MessageReader reader(GetParam().datagram);
  std::size_t count = 0;
  while (reader.Next()) {
    ++count;
  }
  EXPECT_EQ(count, GetParam().expected_messages);
  EXPECT_EQ(reader.Malformed(), GetParam().malformed);
}

// Overwrites nlmsg_len, the first field of a netlink header. The message is taken by value, so the
// shared kNoop stays as it was; it must hold at least 4 bytes.
std::vector<std::byte> WithLength(std::vector<std::byte> message, std::uint32_t length) {
  std::memcpy(message.data(), &length, sizeof(length));
  return message;
}

// A header with no payload, 16 bytes long. The lengths 15 and 17 in the cases lie just either side
// of that.
const std::vector<std::byte> kNoop = MessageBuilder(NLMSG_NOOP, 0, 1, 1).Build();

// Rounding 0xffffffff up to a multiple of 4 in 32 bits wraps to 0, so the length has to be
// compared with the datagram before it is aligned. A fault after a good message does not take that
// message back: it is still counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageReaderTest,
    ::testing::Values(
        MessageCase{"empty datagram", {}, 0, false},
        MessageCase{"two messages, second exactly at the end", Concat({kNoop, kNoop}), 2, false},
        MessageCase{"length below the header", WithLength(kNoop, 15), 0, true},
        MessageCase{"length zero", WithLength(kNoop, 0), 0, true},
        MessageCase{"length past the datagram", WithLength(kNoop, 17), 0, true},
        MessageCase{"length that wraps when aligned", WithLength(kNoop, 0xffffffff), 0, true},
        MessageCase{"truncated header", std::vector<std::byte>(kNoop.begin(), kNoop.begin() + 10),
                    0, true},
        MessageCase{"good then garbage", Concat({kNoop, Bytes({1, 2, 3})}), 1, true}));

TEST(RequestBuilderTest, AlignsHeaderAndAttributes) {
  ifinfomsg header{};
  header.ifi_family = AF_UNSPEC;
  std::vector<std::byte> request = RequestBuilder(RTM_GETLINK, NLM_F_REQUEST | NLM_F_ACK)
                                       .AppendFamilyHeader(header)
                                       .AddU32Attribute(29, 1)
                                       .AddStringAttribute(3, "br0")
                                       .Finish();
  // The sequence number is written into the finished bytes, so the expected message is built with
  // 77 from the start.
  SetSequence(request, 77);
  const std::vector<std::byte> expected =
      MessageBuilder(RTM_GETLINK, NLM_F_REQUEST | NLM_F_ACK, 77, 0)
          .Header(header)
          .U32Attribute(29, 1)
          .StringAttribute(3, "br0")
          .Build();
  EXPECT_EQ(request, expected);
  EXPECT_EQ(request.size() % 4, 0U);
}

TEST(RequestBuilderTest, RefusesAnAttributeLongerThanItsLengthField) {
  const std::vector<std::byte> huge(70000);
  // An empty result is how the builder reports failure, since a finished request would hold at
  // least its header.
  EXPECT_TRUE(RequestBuilder(RTM_GETLINK, NLM_F_REQUEST).AddAttribute(3, huge).Finish().empty());
}

// A string attribute carries the text and its NUL behind a 4-byte header, all within the 16-bit
// length field: 65530 bytes of text fit, one more does not.
TEST(RequestBuilderTest, StringAttributeFitsItsLengthFieldWithItsNul) {
  // The total is text plus 5: 65530 gives 65535, the largest 16-bit value. 65531 gives 65536,
  // which would be stored as 0, and 65535 gives 65540, which would be stored as 4 and pass for an
  // attribute with no payload.
  for (const auto& [length, fits] :
       {std::pair{std::size_t{65530}, true}, std::pair{std::size_t{65531}, false},
        std::pair{std::size_t{65535}, false}, std::pair{std::size_t{200000}, false}}) {
    const std::string text(length, 'a');
    const std::vector<std::byte> request =
        RequestBuilder(RTM_GETLINK, NLM_F_REQUEST).AddStringAttribute(3, text).Finish();
    EXPECT_EQ(!request.empty(), fits) << length;
  }
}

}  // namespace
}  // namespace ifreport::netlink
