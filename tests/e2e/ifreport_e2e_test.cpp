// The built binary in throw-away network namespaces, its whole output compared byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>

#include "e2e/sample_namespace.hpp"
#include "support/namespace.hpp"
#include "support/run_program.hpp"

namespace ifreport {
namespace {

using ::ifreport::testing::ProgramRun;
using ::ifreport::testing::ProgramWords;
using ::ifreport::testing::RunCommandWithoutStdout;
using ::ifreport::testing::RunProgram;
using ::ifreport::testing::RunProgramOnTerminal;
using ::ifreport::testing::StartProgram;

const std::string kBinary = IFREPORT_BINARY;

class ReportEndToEndTest : public testing::NamespaceTest {
 protected:
  // Runs the report with and without arguments; both must print `expected`, nothing on stderr,
  // and exit 0.
  static void ExpectReport(const std::string& expected) {
    for (const auto& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--help", "-v", "eth0", "--", ""}}) {
      const ProgramRun run = RunProgram(kBinary, args);
      EXPECT_EQ(run.out, expected) << "with " << args.size() << " arguments";
      EXPECT_EQ(run.err, "");
      ASSERT_TRUE(WIFEXITED(run.status));
      EXPECT_EQ(WEXITSTATUS(run.status), 0);
    }
  }
};

TEST_F(ReportEndToEndTest, OnlyTheLoopback) {
  Setup("ip link set lo up");
  ExpectReport(
      "Looking at iface: lo \n"
      "device \n"
      "FLAGS: up|loopback \n"
      "CIDR: 127.0.0.1 \n"
      "CIDR: ::1 \n");
}

TEST_F(ReportEndToEndTest, DownLoopbackHasNoAddresses) {
  ExpectReport(
      "Looking at iface: lo \n"
      "device \n"
      "FLAGS: loopback \n");
}

TEST_F(ReportEndToEndTest, BridgeTunAndVethInTheKernelsOrder) {
  Setup(R"(
ip link add br0 type bridge
ip link set br0 addrgenmode none address 02:00:00:00:00:01 up
ip addr add 10.1.0.1/24 dev br0
ip addr add 192.168.7.1/16 dev br0
ip addr add 10.1.0.2/24 dev br0
ip addr add 2001:db8::1/64 dev br0 nodad
ip addr add 2001:db8:1::5/64 dev br0 nodad
ip addr add ::ffff:192.0.2.9/128 dev br0 nodad
ip tuntap add tun0 mode tun
ip link set tun0 addrgenmode none up
ip addr add 10.2.0.1 peer 10.2.0.2/32 dev tun0
ip addr add fd00::1 peer fd00::2/128 dev tun0 nodad
ip link add veth0 address 02:00:00:00:00:02 type veth peer name veth1 address 02:00:00:00:00:03
)");
  ExpectReport(
      "Looking at iface: lo \n"
      "device \n"
      "FLAGS: loopback \n"
      "Looking at iface: br0 \n"
      "bridge \n"
      "FOUND BRIDGE!! 02:00:00:00:00:01 \n"
      "FLAGS: up|broadcast|multicast \n"
      "CIDR: 10.1.0.1 \n"
      "CIDR: 192.168.7.1 \n"
      "CIDR: 10.1.0.2 \n"
      "CIDR: 192.0.2.9 \n"
      "CIDR: 2001:db8:1::5 \n"
      "CIDR: 2001:db8::1 \n"
      "Looking at iface: tun0 \n"
      "tuntap \n"
      "FOUND POINTTOPOINT!!  \n"
      "FLAGS: up|pointtopoint|multicast \n"
      "CIDR: 10.2.0.1 \n"
      "CIDR: fd00::1 \n"
      "Looking at iface: veth1 \n"
      "veth \n"
      "FLAGS: broadcast|multicast \n"
      "Looking at iface: veth0 \n"
      "veth \n"
      "FLAGS: broadcast|multicast \n");
}

TEST_F(ReportEndToEndTest, NameWithBytesOutsideAsciiPrintedUnchanged) {
  Setup(R"sh(
ip link add "$(printf 'br\303\251\377')" address 02:00:00:00:00:0a type bridge
ip tuntap add "$(printf 'tap\342\202\254')" mode tap
ip link set "$(printf 'tap\342\202\254')" address 02:00:00:00:00:0b
)sh");
  ExpectReport(
      "Looking at iface: lo \n"
      "device \n"
      "FLAGS: loopback \n"
      "Looking at iface: br\xc3\xa9\xff \n"
      "bridge \n"
      "FOUND BRIDGE!! 02:00:00:00:00:0a \n"
      "FLAGS: broadcast|multicast \n"
      "Looking at iface: tap\xe2\x82\xac \n"
      "tuntap \n"
      "FLAGS: broadcast|multicast \n");
}

// Names that a container's root may give its interfaces, made to rewrite the reader's screen.
constexpr const char* kHostileNamesSetup = R"sh(
for name in \
    "$(printf '\033[2K\033[1A\033[2K')" \
    "$(printf 'bel\a\b\177')" \
    "$(printf '\033]0;pwn\a')" \
    "$(printf 'c1\302\2332J')" \
    'back\x1bslash' \
    "$(printf 'br\303\251\377')"; do
  ip link add "$name" type ifb
done
)sh";

std::string IfbBlock(const std::string& name) {
  return "Looking at iface: " + name + " \nifb \nFLAGS: broadcast \n";
}

TEST_F(ReportEndToEndTest, HostileNamesEscapedOnATerminalOnly) {
  Setup(kHostileNamesSetup);
  const std::string loopback =
      "Looking at iface: lo \n"
      "device \n"
      "FLAGS: loopback \n";

  ExpectReport(loopback + IfbBlock("\x1b[2K\x1b[1A\x1b[2K") + IfbBlock("bel\a\b\x7f") +
               IfbBlock("\x1b]0;pwn\a") +
               IfbBlock("c1\xc2\x9b"
                        "2J") +
               IfbBlock("back\\x1bslash") + IfbBlock("br\xc3\xa9\xff"));

  const ProgramRun run = RunProgramOnTerminal(kBinary);
  EXPECT_EQ(run.out, loopback + IfbBlock(R"(\x1b[2K\x1b[1A\x1b[2K)") +
                         IfbBlock(R"(bel\x07\x08\x7f)") + IfbBlock(R"(\x1b]0;pwn\x07)") +
                         IfbBlock(R"(c1\xc2\x9b2J)") + IfbBlock(R"(back\\x1bslash)") +
                         IfbBlock("br\xc3\xa9\xff"));
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  for (std::size_t i = 0; i < run.out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(run.out[i]);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7f)) << "control byte at " << i;
    if (byte == 0xc2 && i + 1 < run.out.size()) {
      const auto next = static_cast<unsigned char>(run.out[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9f) << "C1 control at " << i;
    }
  }
}

// strace -xx writes every byte of a string, and with -y of a descriptor's path, as \xHH.
std::string DecodeHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i + 2, 2)), nullptr, 16)));
  }
  return out;
}

// The bytes of the first string argument of a traced call.
std::string FirstStringArgument(const std::string& call) {
  const std::size_t open = call.find('"');
  const std::size_t close = call.find('"', open + 1);
  if (open == std::string::npos || close == std::string::npos) {
    return {};
  }
  return DecodeHex(std::string_view(call).substr(open + 1, close - open - 1));
}

// What the descriptor of a traced call is: "socket:[INODE]", "pipe:[INODE]", a path, or empty for
// a descriptor that is not open.
std::string DescriptorKind(const std::string& call) {
  const std::size_t open = call.find('<');
  if (open == std::string::npos || open > call.find(',')) {
    return {};
  }
  return DecodeHex(std::string_view(call).substr(open + 1, call.find('>', open) - open - 1));
}

// Started with standard output closed, the first socket would take descriptor 1, and every report
// line would go to the kernel as a datagram. Each line must instead fail to be written, and the
// run must still make all its requests.
class ClosedStdoutTest : public testing::TracedNamespaceTest {};

TEST_F(ClosedStdoutTest, SendsNothingOfTheReportToASocket) {
  Setup(testing::kSampleLinks);
  const std::string expected = testing::kSampleReport;
  EXPECT_EQ(RunProgram(kBinary).out, expected) << "with standard output open";

  char trace_path[] = "/tmp/ifreport-trace-XXXXXX";
  const int trace_fd = ::mkstemp(trace_path);
  ASSERT_GE(trace_fd, 0);
  ::close(trace_fd);
  std::vector<std::string> words = {"strace",
                                    "-f",
                                    "-qq",
                                    "-xx",
                                    "-y",
                                    "-s",
                                    "65536",
                                    "-o",
                                    trace_path,
                                    "-e",
                                    "trace=write,writev,pwrite64,sendto,sendmsg,sendmmsg,splice",
                                    "--"};
  for (std::string& word : ProgramWords(kBinary)) {
    words.push_back(std::move(word));
  }
  const ProgramRun run = RunCommandWithoutStdout(words);
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);

  std::ifstream trace(trace_path);
  std::string written;
  int requests = 0;
  for (std::string line; std::getline(trace, line);) {
    // Each line starts with the pid and blanks.
    const std::string call =
        line.substr(std::min(line.size(), line.find_first_not_of("0123456789 ")));
    if (call.rfind("write(1, ", 0) == 0) {
      EXPECT_NE(call.find(" = -1 EBADF "), std::string::npos) << call;
      written += FirstStringArgument(call);
    } else if (DescriptorKind(call).rfind("socket:", 0) == 0) {
      // Only requests reach a socket: each one routing-netlink message, which strace decodes.
      EXPECT_EQ(call.rfind("sendto(", 0), 0U) << call;
      EXPECT_NE(call.find("[{nlmsg_len="), std::string::npos) << call;
      ++requests;
    }
    // Other writes are the sanitizers' own, to their pipes.
  }
  ::unlink(trace_path);
  EXPECT_EQ(written, expected);
  // The link dump, then a lookup and an address dump for each interface.
  EXPECT_EQ(requests, 1 + 2 * testing::kSampleInterfaces);
}

// A report cut off by its reader ends at once by SIGPIPE, also when started with SIGPIPE ignored.
TEST_F(ReportEndToEndTest, ClosedPipeEndsTheReportBySigpipe) {
  // ifb devices, since a namespace full of bridges takes the kernel half a minute to tear down.
  Setup(R"(
batch=$(mktemp)
i=0; while [ $i -lt 3000 ]; do echo "link add ifb$i type ifb"; i=$((i+1)); done > "$batch"
ip -batch "$batch"
rm -f "$batch"
)");
  for (const bool ignore_sigpipe : {false, true}) {
    int out_pipe[2];
    ASSERT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
    const pid_t child = StartProgram(kBinary, {}, out_pipe[1], STDERR_FILENO, ignore_sigpipe);
    ASSERT_GT(child, 0);
    ::close(out_pipe[1]);
    // Read the first line, as head -n 1 would, then go away.
    std::string first;
    char c = 0;
    while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') {
      first.push_back(c);
    }
    ::close(out_pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(first, "Looking at iface: lo ");
    ASSERT_TRUE(WIFSIGNALED(status)) << "ignore_sigpipe=" << ignore_sigpipe;
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  }
}

}  // namespace
}  // namespace ifreport
