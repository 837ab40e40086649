/*
 * Runs the report against a made-up platform of three callbacks and compares the lines it emits
 * with the full expected text. RunReport lists the interfaces, looks up each link, lists its
 * addresses and passes finished lines to a sink; the cases let any of these steps fail and check
 * that only the lines depending on it disappear. Further tests cover escaping for terminals and a
 * sink that throws. The last one exercises WriteLine on a real pipe, where a timer signal plays
 * the reader and shares its buffer and offset with the test through globals.
 */
#include "report_driver.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace ifreport {
namespace {

using ::ifreport::testing::Bytes;
using ::ifreport::testing::IPv6;

constexpr std::uint8_t kUp = FlagSet::kUp;
constexpr std::uint8_t kBroadcast = FlagSet::kBroadcast;
constexpr std::uint8_t kLoopback = FlagSet::kLoopback;
constexpr std::uint8_t kPointToPoint = FlagSet::kPointToPoint;
constexpr std::uint8_t kMulticast = FlagSet::kMulticast;

using Addresses = std::vector<InterfaceAddress>;

// The prefix is stored as given, with no range check, so that cases can hand the driver impossible
// lengths such as 33.
InterfaceAddress V4(std::initializer_list<unsigned> bytes, std::uint8_t prefix) {
  return {AddressFamily::kIPv4, Bytes(bytes), prefix};
}
InterfaceAddress V6(std::initializer_list<unsigned> groups, std::uint8_t prefix) {
  return {AddressFamily::kIPv6, IPv6(groups), prefix};
}

// One made-up host. An absent optional in entries means that enumeration failed, while an empty
// vector means that it worked and found nothing. Both print nothing.
struct DriverCase {
  const char* label;
  std::optional<std::vector<InterfaceEntry>> entries;
  std::map<std::string, LinkInfo> links;  // a name missing here fails its lookup
  std::map<int, Addresses> addresses;     // an index missing here fails its listing
  std::string expected;
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.label; }

class ReportDriverTest : public ::testing::TestWithParam<DriverCase> {};

TEST_P(ReportDriverTest, WritesTheWholeReport) {
  const DriverCase& c = GetParam();
  std::vector<std::string> lookups;
  const ReportPlatform platform{
      .list_interfaces = [&c] { return c.entries; },
      .lookup_link = [&c, &lookups](std::string_view name) -> std::optional<LinkInfo> {
        // Noted before the search, so failed lookups are counted too.
        lookups.emplace_back(name);
        // The map is keyed by std::string and its default comparison takes no string_view, hence
        // the temporary.
        const auto found = c.links.find(std::string(name));
        if (found == c.links.end()) {
          return std::nullopt;
        }
        return found->second;
      },
      .list_interface_addresses = [&c](const InterfaceEntry& entry) -> std::optional<Addresses> {
        // Addresses are found by interface index, links by name, so an entry has to carry the
        // right value for both.
        const auto found = c.addresses.find(entry.index);
        if (found == c.addresses.end()) {
          return std::nullopt;
        }
        return found->second;
      },
  };
  std::vector<std::string> lines;
  // Each view is copied into a string, as the text behind it need not outlive the call.
  RunReport(platform, [&lines](std::string_view line) { lines.emplace_back(line); });

  std::string output;
  for (const std::string& line : lines) {
    // Every line is handed over whole, ending in one blank and the newline.
    EXPECT_GE(line.size(), 2U);
    // Together these two checks allow exactly one newline per call, at the very end. A sink may
    // therefore treat each call as one complete line.
    EXPECT_EQ(line.substr(line.size() - 2), " \n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    output += line;
  }
  EXPECT_EQ(output, c.expected);
  // One lookup per interface, whether or not it succeeds. After a failed enumeration there is no
  // number to compare with.
  if (c.entries) {
    ASSERT_EQ(lookups.size(), c.entries->size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportDriverTest,
    ::testing::Values(
        DriverCase{"loopback only",
                   {{{1, "lo", {kUp | kLoopback}}}},
                   {{"lo", {"device", {}}}},
                   {{1, {V4({127, 0, 0, 1}, 8), V6({0, 0, 0, 0, 0, 0, 0, 1}, 128)}}},
                   "Looking at iface: lo \n"
                   "device \n"
                   "FLAGS: up|loopback \n"
                   "CIDR: 127.0.0.1 \n"
                   "CIDR: ::1 \n"},
        DriverCase{"bridge that is also point-to-point",
                   {{{2, "br0", {kUp | kPointToPoint | kMulticast}}}},
                   {{"br0", {"bridge", Bytes({0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e})}}},
                   {{2, {}}},
                   "Looking at iface: br0 \n"
                   "bridge \n"
                   "FOUND BRIDGE!! 00:1a:2b:3c:4d:5e \n"
                   "FOUND POINTTOPOINT!! 00:1a:2b:3c:4d:5e \n"
                   "FLAGS: up|pointtopoint|multicast \n"},
        DriverCase{"bridge type compared case-blind",
                   {{{2, "br0", {kBroadcast}}}},
                   {{"br0", {"BrIdGe", Bytes({2, 0, 0, 0, 0, 1})}}},
                   {{2, {}}},
                   "Looking at iface: br0 \n"
                   "BrIdGe \n"
                   "FOUND BRIDGE!! 02:00:00:00:00:01 \n"
                   "FLAGS: broadcast \n"},
        DriverCase{"point-to-point tun without hardware address",
                   {{{3, "tun0", {kUp | kPointToPoint | kMulticast}}}},
                   {{"tun0", {"tuntap", {}}}},
                   {{3, {V4({10, 2, 0, 1}, 32)}}},
                   "Looking at iface: tun0 \n"
                   "tuntap \n"
                   "FOUND POINTTOPOINT!!  \n"
                   "FLAGS: up|pointtopoint|multicast \n"
                   "CIDR: 10.2.0.1 \n"},
        DriverCase{"gre with a four-byte link address",
                   {{{4, "gre1", {kUp | kPointToPoint}}}},
                   {{"gre1", {"gre", Bytes({10, 0, 0, 1})}}},
                   {{4, {V4({10, 0, 0, 1}, 30)}}},
                   "Looking at iface: gre1 \n"
                   "gre \n"
                   "FOUND POINTTOPOINT!! 0a:00:00:01 \n"
                   "FLAGS: up|pointtopoint \n"
                   "CIDR: 10.0.0.1 \n"},
        DriverCase{"lookup fails: no type, bridge or point-to-point line",
                   {{{5, "ppp0", {kUp | kPointToPoint}}, {6, "eth0", {kUp}}}},
                   {{"eth0", {"device", {}}}},
                   {{5, {V4({10, 3, 0, 1}, 32)}}, {6, {}}},
                   "Looking at iface: ppp0 \n"
                   "FLAGS: up|pointtopoint \n"
                   "CIDR: 10.3.0.1 \n"
                   "Looking at iface: eth0 \n"
                   "device \n"
                   "FLAGS: up \n"},
        DriverCase{"address listing fails, the walk goes on",
                   {{{7, "eth0", {kUp}}, {8, "eth1", {kUp}}}},
                   {{"eth0", {"device", {}}}, {"eth1", {"device", {}}}},
                   {{8, {V4({192, 0, 2, 1}, 24)}}},
                   "Looking at iface: eth0 \n"
                   "device \n"
                   "FLAGS: up \n"
                   "Looking at iface: eth1 \n"
                   "device \n"
                   "FLAGS: up \n"
                   "CIDR: 192.0.2.1 \n"},
        DriverCase{"prefix lengths out of range skipped, the address unmasked",
                   {{{9, "eth0", {kUp}}}},
                   {{"eth0", {"device", {}}}},
                   {{9,
                     {V4({10, 0, 0, 9}, 33), V4({10, 0, 0, 7}, 32), V4({10, 0, 0, 8}, 0),
                      V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x99}, 129),
                      V6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 0x42}, 128), V4({10, 0, 0, 6}, 255)}}},
                   "Looking at iface: eth0 \n"
                   "device \n"
                   "FLAGS: up \n"
                   "CIDR: 10.0.0.7 \n"
                   "CIDR: 10.0.0.8 \n"
                   "CIDR: 2001:db8::42 \n"},
        DriverCase{"name with bytes outside ASCII",
                   {{{10, "\xc3\xa9th\xff\x01", {kBroadcast | kMulticast}}}},
                   {{"\xc3\xa9th\xff\x01", {"veth", Bytes({2, 0, 0, 0, 0, 2})}}},
                   {{10, {}}},
                   "Looking at iface: \xc3\xa9th\xff\x01 \n"
                   "veth \n"
                   "FLAGS: broadcast|multicast \n"},
        DriverCase{"empty flag set",
                   {{{11, "veth1", {0}}}},
                   {{"veth1", {"veth", Bytes({2, 0, 0, 0, 0, 3})}}},
                   {{11, {}}},
                   "Looking at iface: veth1 \n"
                   "veth \n"
                   "FLAGS: 0 \n"},
        DriverCase{"enumeration fails: no output at all", std::nullopt, {}, {}, ""},
        DriverCase{"no interfaces", std::vector<InterfaceEntry>{}, {}, {}, ""}));

// On a terminal every value is escaped, the labels and newlines are not, and the lookup still asks
// for the name as the kernel gave it.
TEST(ReportDriverValueFormTest, TerminalSafeEscapesValuesOnly) {
  // Holds an escape sequence that erases a terminal line, a backslash, and the UTF-8 bytes of a
  // control character. The backslash has to be doubled in the output, or a name containing the
  // literal text \x1b could not be told from an escaped byte.
  const std::string name = "\x1b[2K\\\xc2\x9b";
  std::vector<std::string> lookups;
  const ReportPlatform platform{
      .list_interfaces =
          [&name] {
            return std::vector<InterfaceEntry>{{12, name, {kUp | kPointToPoint}}};
          },
      .lookup_link = [&lookups](std::string_view looked_up) -> std::optional<LinkInfo> {
        lookups.emplace_back(looked_up);
        // The link type is escaped like the name: the bell byte 0x07 becomes the four characters
        // \x07.
        return LinkInfo{"odd\x07kind", Bytes({0x0a, 0, 0, 1})};
      },
      .list_interface_addresses = [](const InterfaceEntry&) -> std::optional<Addresses> {
        return Addresses{V4({10, 0, 0, 1}, 32)};
      },
  };
  std::string output;
  RunReport(
      platform, [&output](std::string_view line) { output += line; }, ValueForm::kTerminalSafe);
  EXPECT_EQ(output,
            "Looking at iface: \\x1b[2K\\\\\\xc2\\x9b \n"
            "odd\\x07kind \n"
            "FOUND POINTTOPOINT!! 0a:00:00:01 \n"
            "FLAGS: up|pointtopoint \n"
            "CIDR: 10.0.0.1 \n");
  // The recorded name still has its raw bytes. Looking up the escaped text would ask for an
  // interface that does not exist.
  EXPECT_EQ(lookups, std::vector<std::string>{name});
}

// A line that runs out of memory on its way out is the only line lost.
TEST(ReportDriverOutOfMemoryTest, ALineThatCannotBeFormedIsTheOnlyOneLost) {
  const ReportPlatform platform{
      .list_interfaces =
          [] {
            return std::vector<InterfaceEntry>{{1, "br0", {kUp}}, {2, "veth0", {kBroadcast}}};
          },
      .lookup_link = [](std::string_view name) -> std::optional<LinkInfo> {
        return LinkInfo{name == "br0" ? "bridge" : "veth", Bytes({2, 0, 0, 0, 0, 1})};
      },
      .list_interface_addresses = [](const InterfaceEntry&) -> std::optional<Addresses> {
        return Addresses{V4({10, 0, 0, 1}, 24)};
      },
  };
  std::string output;
  int lines = 0;
  RunReport(platform, [&output, &lines](std::string_view line) {
    // The third line is br0's bridge line, after its name and type. The exception leaves the sink
    // before anything is appended, so that line vanishes whole while the flags and addresses of
    // br0 and all of veth0 still follow.
    if (++lines == 3) {
      throw std::bad_alloc();
    }
    output += line;
  });
  EXPECT_EQ(output,
            "Looking at iface: br0 \n"
            "bridge \n"
            "FLAGS: up \n"
            "CIDR: 10.0.0.1 \n"
            "Looking at iface: veth0 \n"
            "veth \n"
            "FLAGS: broadcast \n"
            "CIDR: 10.0.0.1 \n");
}

// The far end of the pipe below, read by a timer's signal handler: the reader needs no thread of
// its own, which user-mode QEMU's i386 cannot start reliably.
int drain_from = -1;
// Fixed storage, because a signal handler must not allocate. One mebibyte leaves ample room for a
// pipe of the usual size plus the 22,000 bytes of lines sent later. If it did fill up, the
// zero-length read would return 0 and end the loop in Drain.
std::array<char, std::size_t{1} << 20> drained;
std::size_t drained_size = 0;

// Appends whatever the pipe holds to the buffer. It runs as the signal handler and is also called
// directly at the end, so it is limited to read() and plain memory.
void Drain(int) {
  // The signal can arrive between a failed write and the check of its errno. Without the restore,
  // the interrupted code would see the error left by read() here.
  const int saved = errno;
  for (;;) {
    const ssize_t got =
        ::read(drain_from, drained.data() + drained_size, drained.size() - drained_size);
    // An empty pipe gives -1, which is the normal way out. It relies on the read end being
    // non-blocking; otherwise the handler would hang with the writer suspended beneath it.
    if (got <= 0) {
      break;
    }
    drained_size += static_cast<std::size_t>(got);
  }
  errno = saved;
}

// A non-blocking output that is full takes the line once the reader makes room: nothing is lost,
// nothing written twice. The reader first comes a tenth of a second late, then every 20 ms.
TEST(WriteLineTest, WaitsForRoomOnAFullNonBlockingPipe) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  std::string written;
  const std::string filler(4096, 'x');
  // Blocks of 4096 bytes are written to a Linux pipe whole or not at all, so written matches the
  // pipe's content exactly when the loop stops.
  while (::write(ends[1], filler.data(), filler.size()) > 0) {
    written += filler;
  }
  // Confirms that the loop stopped because the pipe is full and not on some other error.
  ASSERT_EQ(errno, EAGAIN);
  // The handler's globals are set before it is installed and the timer started, since it may run
  // at any moment from then on.
  drain_from = ends[0];
  drained_size = 0;
  // Zero initialisation leaves sa_flags without SA_RESTART, so a blocking call that the signal
  // interrupts can return early with EINTR, and WriteLine has to carry on from there.
  struct sigaction drain {};
  drain.sa_handler = Drain;
  sigemptyset(&drain.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &drain, &previous), 0);
  const itimerval reader{.it_interval = {.tv_sec = 0, .tv_usec = 20'000},
                         .it_value = {.tv_sec = 0, .tv_usec = 100'000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &reader, nullptr), 0);
  const std::string line = "Looking at iface: lo \n";
  // The first call meets a full pipe and cannot finish before the first timer signal. In total
  // 1000 lines of 22 bytes are sent.
  for (int i = 0; i < 1000; ++i) {
    WriteLine(ends[1], line);
    written += line;
  }
  // A zero value disarms the timer. This comes before the old handler is put back, because the
  // default action of a late SIGALRM would end the process.
  const itimerval stopped{};
  ::setitimer(ITIMER_REAL, &stopped, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  // Collects what the last signal left behind. With the timer stopped, no handler can change the
  // offset at the same time, and the read end must still be open.
  Drain(0);
  ::close(ends[1]);
  ::close(ends[0]);
  // The two byte strings are compared inside EXPECT_TRUE so that a mismatch reports their sizes
  // and not tens of thousands of characters.
  EXPECT_TRUE(std::string_view(drained.data(), drained_size) == written)
      << drained_size << " bytes of " << written.size() << " arrived";
}

}  // namespace
}  // namespace ifreport
