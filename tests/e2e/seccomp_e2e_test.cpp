// The built binary under a seccomp filter that refuses recvmmsg, as container runtimes' filters
// refuse calls they do not list: the same report, with the refusal met once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/namespace.hpp"
#include "support/run_program.hpp"

namespace ifreport {
namespace {

using ::ifreport::testing::ProgramRun;
using ::ifreport::testing::RunProgram;
using ::ifreport::testing::RunShell;

constexpr const char* kSetup = R"(
ip link set lo up
ip link add br0 address 02:00:00:00:00:01 type bridge
ip link set br0 addrgenmode none up
ip addr add 10.1.0.1/24 dev br0
ip addr add 2001:db8::1/64 dev br0 nodad
ip link add veth0 address 02:00:00:00:00:02 type veth peer name veth1 address 02:00:00:00:00:03
ip tuntap add tun0 mode tun
ip link set tun0 addrgenmode none up
ip addr add 10.2.0.1 peer 10.2.0.2/32 dev tun0
)";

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
    "Looking at iface: veth1 \n"
    "veth \n"
    "FLAGS: broadcast|multicast \n"
    "Looking at iface: veth0 \n"
    "veth \n"
    "FLAGS: broadcast|multicast \n"
    "Looking at iface: tun0 \n"
    "tuntap \n"
    "FOUND POINTTOPOINT!!  \n"
    "FLAGS: up|pointtopoint|multicast \n"
    "CIDR: 10.2.0.1 \n";

class SeccompTest : public testing::NamespaceTest,
                    public ::testing::WithParamInterface<const char*> {};

TEST_P(SeccompTest, SameReportWhenRecvmmsgIsRefused) {
  if (RunShell("command -v strace > /dev/null") != 0) {
    if (std::getenv("IFREPORT_REQUIRE_NAMESPACES") != nullptr) {
      FAIL() << "strace is not installed";
    }
    GTEST_SKIP() << "skipped: strace is not installed";
  }
  Setup(kSetup);
  EXPECT_EQ(RunProgram(IFREPORT_BINARY).out, kReport) << "without the filter";

  char trace_path[] = "/tmp/ifreport-seccomp-XXXXXX";
  const int trace_fd = ::mkstemp(trace_path);
  ASSERT_GE(trace_fd, 0);
  ::close(trace_fd);
  const ProgramRun run =
      RunProgram("strace", {"-f", "-qq", "-o", trace_path, "-e", "trace=recvmmsg,recvmsg",
                            REFUSE_RECVMMSG, GetParam(), IFREPORT_BINARY});
  EXPECT_EQ(run.out, kReport);
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);

  std::ifstream trace(trace_path);
  int refused = 0;
  int single = 0;
  for (std::string line; std::getline(trace, line);) {
    if (line.find("recvmmsg(") != std::string::npos) {
      EXPECT_NE(line.find(std::string(" = -1 ") + GetParam() + " "), std::string::npos) << line;
      ++refused;
    } else if (line.find("recvmsg(") != std::string::npos) {
      ++single;
    }
  }
  ::unlink(trace_path);
  // The filter was in force, and once refused the batch receive is not tried again.
  EXPECT_EQ(refused, 1);
  // Every exchange after it is received through recvmsg: the link dump, then a lookup and an
  // address dump for each of the five interfaces, each one datagram or more.
  EXPECT_GE(single, 1 + 5 * 2);
}

INSTANTIATE_TEST_SUITE_P(Errors, SeccompTest, ::testing::Values("EPERM", "ENOSYS"));

}  // namespace
}  // namespace ifreport
