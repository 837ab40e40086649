/*
 * Checks AppendTerminalSafe against a table of byte strings, running one parameterised test body
 * per row. C0 bytes, DEL and UTF-8 encoded C1 controls must come out as \x and two lowercase hex
 * digits, backslashes doubled.
 */
#include "terminal/terminal_safe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ifreport::terminal {
namespace {

using namespace std::string_view_literals;

struct EscapeCase {
  const char* label;
  // The table's sv literals carry their length, so a row starting with \x00 keeps all its bytes; a
  // plain const char* would end there.
  std::string_view value;
  std::string_view expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in EscapeCase's namespace.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class TerminalSafeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalSafeTest, EscapesWhatCouldSteerATerminal) {
  const EscapeCase& c = GetParam();
  // The non-empty start proves that the call appends: "a\x7f" must give kept:a\x7f, with the
  // prefix intact.
  std::string out = "kept:";
  AppendTerminalSafe(out, c.value);
  EXPECT_EQ(out, "kept:" + std::string(c.expected));
}

// A hex escape swallows every hex digit after it, so "\x9b" and "2J" stay separate literals;
// joined, they would read as \x9b2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalSafeTest,
    ::testing::Values(
        EscapeCase{"empty", ""sv, ""sv},
        EscapeCase{"plain ASCII", "br0 eth-1_x.y~"sv, "br0 eth-1_x.y~"sv},
        EscapeCase{"NUL and the ends of C0", "\x00\x01\x1f"sv, "\\x00\\x01\\x1f"sv},
        EscapeCase{"line erase and cursor up", "\x1b[2K\x1b[1A"sv, "\\x1b[2K\\x1b[1A"sv},
        EscapeCase{"BEL BS TAB LF CR", "\a\b\t\n\r"sv, "\\x07\\x08\\x09\\x0a\\x0d"sv},
        EscapeCase{"DEL", "a\x7f"sv, "a\\x7f"sv},
        EscapeCase{"space and tilde are printable", " ~"sv, " ~"sv},
        EscapeCase{"OSC window title", "\x1b]0;pwn\x07"sv, "\\x1b]0;pwn\\x07"sv},
        EscapeCase{"backslash doubled", "a\\x1b"sv, "a\\\\x1b"sv},
        EscapeCase{"UTF-8 C1 first and last", "\xc2\x80\xc2\x9f"sv, "\\xc2\\x80\\xc2\\x9f"sv},
        EscapeCase{"UTF-8 CSI",
                   "c1\xc2\x9b"
                   "2J"sv,
                   "c1\\xc2\\x9b"
                   "2J"sv},
        EscapeCase{"0xc2 before a byte that is no C1",
                   "\xc2\xa0\xc2\x7f\xc2"
                   "A"sv,
                   "\xc2\xa0\xc2\\x7f\xc2"
                   "A"sv},
        EscapeCase{"0xc2 at the very end", "x\xc2"sv, "x\xc2"sv},
        EscapeCase{"0xc2 0xc2 0x85: only the pair is a control", "\xc2\xc2\x85"sv,
                   "\xc2\\xc2\\x85"sv},
        EscapeCase{"UTF-8 outside C1 passes", "br\xc3\xa9 \xe2\x82\xac"sv,
                   "br\xc3\xa9 \xe2\x82\xac"sv},
        EscapeCase{"bytes that are not UTF-8 pass", "\xff\x9b\x80\xfe"sv, "\xff\x9b\x80\xfe"sv}));

}  // namespace
}  // namespace ifreport::terminal
