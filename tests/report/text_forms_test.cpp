#include "report/text_forms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace ifreport::report {
namespace {

using ::ifreport::testing::Bytes;
using ::ifreport::testing::IPv6;

struct BytesCase {
  const char* label;
  std::vector<std::byte> input;
  std::string expected;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.label; }

class HardwareAddressTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(HardwareAddressTest, WritesLowercaseHexPairs) {
  EXPECT_EQ(FormatHardwareAddress(GetParam().input), GetParam().expected);
}

// Any length is accepted, from none to 20 bytes. Each byte gives exactly two digits, so 0x0f is
// "0f", and colons stand only between bytes: 6 bytes make 17 characters, and no bytes make an
// empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareAddressTest,
    ::testing::Values(
        BytesCase{"ethernet", Bytes({0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}), "00:1a:2b:3c:4d:5e"},
        BytesCase{"empty", {}, ""}, BytesCase{"single byte", Bytes({0x0f}), "0f"},
        BytesCase{"all ones", Bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff}), "ff:ff:ff:ff:ff:ff"},
        BytesCase{"ipv4 tunnel", Bytes({10, 0, 0, 1}), "0a:00:00:01"},
        BytesCase{"infiniband 20 bytes",
                  Bytes({0x80, 0x00, 0x00, 0x48, 0xfe, 0x80, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x02, 0xc9, 0x03, 0x00, 0x0a, 0xbc, 0xde}),
                  "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:bc:de"}));

struct FlagCase {
  std::uint8_t bits;
  std::string expected;
};

class FlagSetTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(FlagSetTest, NamesSetBitsInOrder) {
  EXPECT_EQ(FormatFlagSet(FlagSet{GetParam().bits}), GetParam().expected);
}

// The order of the names is fixed by the formatter, not by how the bits were combined:
// multicast|broadcast comes out as "broadcast|multicast". With no bit set the text is "0" rather
// than empty, so the report line still has a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlagSetTest,
    ::testing::Values(FlagCase{0, "0"}, FlagCase{FlagSet::kUp | FlagSet::kLoopback, "up|loopback"},
                      FlagCase{FlagSet::kAllFlags, "up|broadcast|loopback|pointtopoint|multicast"},
                      FlagCase{FlagSet::kPointToPoint, "pointtopoint"},
                      FlagCase{FlagSet::kMulticast | FlagSet::kBroadcast, "broadcast|multicast"},
                      FlagCase{FlagSet::kUp | FlagSet::kPointToPoint | FlagSet::kMulticast,
                               "up|pointtopoint|multicast"}));

class AddressTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(AddressTest, WritesCanonicalText) {
  // No address family is passed along, so the number of bytes has to decide the form: 4 for dotted
  // decimal, 16 for IPv6 groups.
  EXPECT_EQ(FormatAddress(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(IPv4, AddressTest,
                         ::testing::Values(BytesCase{"plain", Bytes({10, 0, 0, 1}), "10.0.0.1"},
                                           BytesCase{"zeros", Bytes({0, 0, 0, 0}), "0.0.0.0"},
                                           BytesCase{"three digits", Bytes({255, 100, 9, 199}),
                                                     "255.100.9.199"}));

// The longest run of at least two zero groups becomes "::", and the leftmost wins a tie. In
// 2001:db8:0:0:1:0:0:1 both runs have two groups, so the second stays "0:0"; in
// 2001:db8:0:1:0:0:0:1 the run of three wins and the lone zero before it is written out. Dotted
// form needs five zero groups followed by exactly ffff. The last three cases each miss one part of
// that and stay in hex: no marker, 00ff as the marker, or a non-zero first group.
INSTANTIATE_TEST_SUITE_P(
    IPv6, AddressTest,
    ::testing::Values(
        BytesCase{"all zeros", IPv6({0, 0, 0, 0, 0, 0, 0, 0}), "::"},
        BytesCase{"loopback", IPv6({0, 0, 0, 0, 0, 0, 0, 1}), "::1"},
        BytesCase{"run after first group", IPv6({0xfe80, 0, 0, 0, 1, 2, 3, 4}), "fe80::1:2:3:4"},
        BytesCase{"equal runs, left wins", IPv6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}),
                  "2001:db8::1:0:0:1"},
        BytesCase{"right run longer", IPv6({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}), "2001:db8:0:1::1"},
        BytesCase{"no run of two", IPv6({1, 0, 1, 0, 1, 0, 1, 0}), "1:0:1:0:1:0:1:0"},
        BytesCase{"run at start", IPv6({0, 0, 0, 5, 6, 7, 8, 9}), "::5:6:7:8:9"},
        BytesCase{"run at end", IPv6({0x2001, 0xdb8, 1, 0, 0, 0, 0, 0}), "2001:db8:1::"},
        BytesCase{"single zero group kept", IPv6({0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}),
                  "2001:db8:0:1:1:1:1:1"},
        BytesCase{"all ones",
                  IPv6({0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff}),
                  "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        BytesCase{"leading zeros dropped", IPv6({0x0db8, 0x00a0, 0x000b, 0, 0, 0, 0, 0x0001}),
                  "db8:a0:b::1"},
        BytesCase{"seven zero groups at start", IPv6({0, 0, 0, 0, 0, 0, 0, 0xabcd}), "::abcd"},
        BytesCase{"seven zero groups at end", IPv6({0xabcd, 0, 0, 0, 0, 0, 0, 0}), "abcd::"},
        BytesCase{"ipv4 mapped", IPv6({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201}), "192.0.2.1"},
        BytesCase{"ipv4 compatible stays hex", IPv6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}),
                  "::102:304"},
        BytesCase{"half mapped marker stays hex", IPv6({0, 0, 0, 0, 0, 0x00ff, 0xc000, 0x0201}),
                  "::ff:c000:201"},
        BytesCase{"mapped marker after non-zero prefix", IPv6({1, 0, 0, 0, 0, 0xffff, 0x0a00, 1}),
                  "1::ffff:a00:1"}));

}  // namespace
}  // namespace ifreport::report
