// The report while other links and addresses come and go around it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "support/namespace.hpp"
#include "support/run_program.hpp"

namespace ifreport {
namespace {

using ::ifreport::testing::ProgramRun;
using ::ifreport::testing::RunProgram;

const std::string kBinary = IFREPORT_BINARY;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Empty when the report is well formed, else what is wrong with it: every block starts with its
// name line, and its lines follow the report's order and conditions.
std::string CheckReportShape(const std::string& report) {
  if (!report.empty() && report.back() != '\n') {
    return "report does not end in a newline";
  }
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 1 || line.back() != ' ') {
      return "line without its closing blank: " + line;
    }
    lines.push_back(line.substr(0, line.size() - 1));
  }
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!StartsWith(lines[i], "Looking at iface: ")) {
      return "block does not start with a name line: " + lines[i];
    }
    ++i;
    std::string type;
    bool has_type = false;
    if (i < lines.size() && !StartsWith(lines[i], "FLAGS: ") &&
        !StartsWith(lines[i], "Looking at iface: ")) {
      type = lines[i++];
      has_type = true;
    }
    if (i < lines.size() && StartsWith(lines[i], "FOUND BRIDGE!! ")) {
      if (!has_type || type != "bridge") {
        return "bridge line without a bridge type";
      }
      ++i;
    }
    bool point_to_point_line = false;
    if (i < lines.size() && StartsWith(lines[i], "FOUND POINTTOPOINT!! ")) {
      if (!has_type) {
        return "point-to-point line without a type line";
      }
      point_to_point_line = true;
      ++i;
    }
    if (i >= lines.size() || !StartsWith(lines[i], "FLAGS: ")) {
      return "block without its flags line";
    }
    const bool point_to_point = lines[i].find("pointtopoint") != std::string::npos;
    if (has_type && point_to_point != point_to_point_line) {
      return "point-to-point line does not match the flags: " + lines[i];
    }
    ++i;
    while (i < lines.size() && StartsWith(lines[i], "CIDR: ")) {
      ++i;
    }
  }
  return {};
}

TEST(CheckReportShapeTest, TellsGoodReportsFromBrokenOnes) {
  EXPECT_EQ(CheckReportShape("Looking at iface: lo \ndevice \nFLAGS: 0 \nCIDR: ::1 \n"), "");
  EXPECT_EQ(CheckReportShape("Looking at iface: x \nFLAGS: 0 \n"), "");
  EXPECT_EQ(CheckReportShape("Looking at iface: t \ntuntap \nFOUND POINTTOPOINT!!  \n"
                             "FLAGS: up|pointtopoint \n"),
            "");
  EXPECT_NE(CheckReportShape("device \nFLAGS: 0 \n"), "");
  EXPECT_NE(CheckReportShape("Looking at iface: lo \ndevice \n"), "");
  EXPECT_NE(CheckReportShape("Looking at iface: lo \nFLAGS: 0\n"), "");
  EXPECT_NE(CheckReportShape("Looking at iface: b \nveth \nFOUND BRIDGE!! 00 \nFLAGS: 0 \n"), "");
  EXPECT_NE(CheckReportShape("Looking at iface: t \ntuntap \nFLAGS: up|pointtopoint \n"), "");
  EXPECT_NE(CheckReportShape("Looking at iface: lo \nFLAGS: 0 \nCIDR: ::1 \ndevice \n"), "");
}

class ChurnTest : public testing::NamespaceTest {};

TEST_F(ChurnTest, ReportStaysWellFormedAndKeepsTheSteadyInterfaces) {
  Setup(R"(
ip link set lo up
ip link add steady0 address 02:00:00:00:00:01 type bridge
ip link set steady0 addrgenmode none up
ip addr add 10.9.0.1/24 dev steady0
ip addr add 2001:db8:9::1/64 dev steady0 nodad
)");
  const std::string lo_block =
      "Looking at iface: lo \ndevice \nFLAGS: up|loopback \nCIDR: 127.0.0.1 \nCIDR: ::1 \n";
  const std::string steady_block =
      "Looking at iface: steady0 \nbridge \nFOUND BRIDGE!! 02:00:00:00:00:01 \n"
      "FLAGS: up|broadcast|multicast \nCIDR: 10.9.0.1 \nCIDR: 2001:db8:9::1 \n";

  // Bounded in time: it stops by itself after a few seconds.
  const pid_t churn = ::fork();
  if (churn == 0) {
    ::execl("/bin/sh", "sh", "-c", R"sh(
end=$(( $(date +%s) + 4 ))
i=0
while [ "$(date +%s)" -lt "$end" ]; do
  i=$((i + 1))
  ip link add churn$i type bridge
  ip link set churn$i up
  ip addr add 10.8.$((i % 250)).1/24 dev churn$i
  ip addr add 2001:db8:8:$i::1/64 dev churn$i nodad
  ip addr add 10.6.$((i % 250)).9/24 dev churn$i
  ip addr del 10.6.$((i % 250)).9/24 dev churn$i
  ip tuntap add ctun$i mode tun
  ip link set ctun$i up
  ip addr add 10.7.0.1 peer 10.7.0.2/32 dev ctun$i
  [ $i -gt 2 ] && ip link del churn$((i - 2)) && ip tuntap del ctun$((i - 2)) mode tun
done
exit 0
)sh",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }

  int runs = 0;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(churn, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    const ProgramRun run = RunProgram(kBinary);
    ++runs;
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "run " << runs;
    ASSERT_EQ(run.err, "") << "run " << runs;
    ASSERT_EQ(CheckReportShape(run.out), "") << "run " << runs << ":\n" << run.out;
    ASSERT_TRUE(StartsWith(run.out, lo_block)) << run.out;
    // The steady bridge's block is whole, and the next block, if any, starts right behind it.
    const std::size_t at = run.out.find(steady_block);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::size_t after = at + steady_block.size();
    ASSERT_TRUE(after == run.out.size() || StartsWith(run.out.substr(after), "Looking at iface: "))
        << run.out;
  }
  ::kill(churn, SIGKILL);
  ::waitpid(churn, nullptr, 0);
  EXPECT_GE(runs, 5);
  std::printf("%d reports made during churn\n", runs);
}

}  // namespace
}  // namespace ifreport
