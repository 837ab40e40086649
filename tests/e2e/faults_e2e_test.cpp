// The built binary with one fault at a time: each allocation of a run fails in turn, and so does
// each call of the kinds the report makes, one call at a time. A fault costs the lines of the step
// it hits and no more: the run gives the whole report less exactly one step's lines (all of them
// for the enumeration; one interface's type, bridge and point-to-point lines for its lookup; its
// address lines for its address listing; one line for its write), and a passing condition (an
// interrupted call, a full output) costs nothing. Every run exits 0 and writes nothing on standard
// error. Each case prints how many faults it injected.
//
// Also here: a reader that comes late to a non-blocking pipe, and a local process that forges the
// kernel's answers.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/sample_namespace.hpp"
#include "support/namespace.hpp"
#include "support/run_program.hpp"

namespace ifreport {
namespace {

using ::ifreport::testing::ProgramRun;
using ::ifreport::testing::RunProgram;

std::vector<std::string> SplitLines(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line + "\n");
  }
  return lines;
}

bool StartsWith(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

// Every report that one failed step leaves of `whole`, by the rules of the walk: a block begins
// with its name line; the lines between it and the flags line come from the link lookup; the
// address lines follow the flags line.
std::set<std::string> OneStepShort(const std::string& whole) {
  enum class Role { kName, kLink, kFlags, kAddress };
  struct Line {
    std::string text;
    int block;
    Role role;
  };
  std::vector<Line> lines;
  int block = -1;
  for (std::string& text : SplitLines(whole)) {
    Role role = Role::kLink;
    if (StartsWith(text, "Looking at iface: ")) {
      role = Role::kName;
      ++block;
    } else if (StartsWith(text, "FLAGS: ")) {
      role = Role::kFlags;
    } else if (StartsWith(text, "CIDR: ")) {
      role = Role::kAddress;
    }
    lines.push_back({std::move(text), block, role});
  }
  const auto without = [&lines](auto left_out) {
    std::string report;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!left_out(i, lines[i])) {
        report += lines[i].text;
      }
    }
    return report;
  };
  std::set<std::string> reports{""};
  for (int b = 0; b <= block; ++b) {
    for (const Role step : {Role::kLink, Role::kAddress}) {
      reports.insert(without([b, step](std::size_t, const Line& line) {
        return line.block == b && line.role == step;
      }));
    }
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    reports.insert(without([i](std::size_t j, const Line&) { return i == j; }));
  }
  return reports;
}

enum class Cost { kNothing, kOneStep };

void ExpectCostAtMost(const ProgramRun& run, Cost cost, const std::string& fault) {
  EXPECT_EQ(run.err, "") << fault;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
      << fault << ": status " << run.status;
  if (cost == Cost::kNothing) {
    EXPECT_EQ(run.out, testing::kSampleReport) << fault;
    return;
  }
  static const std::set<std::string> acceptable = OneStepShort(testing::kSampleReport);
  EXPECT_TRUE(acceptable.contains(run.out)) << fault << " cost more than one step:\n" << run.out;
}

std::string TemporaryPath(const char* name) {
  std::string path = std::string("/tmp/ifreport-") + name + "-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd >= 0) {
    ::close(fd);
  }
  return path;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

class FaultTest : public testing::TracedNamespaceTest {
 protected:
  void SetUp() override {
    TracedNamespaceTest::SetUp();
    if (IsSkipped() || HasFailure()) {
      return;
    }
    Setup(testing::kSampleLinks);
    ASSERT_EQ(RunProgram(IFREPORT_BINARY).out, testing::kSampleReport) << "without a fault";
  }
};

TEST_F(FaultTest, EachAllocationThatFailsCostsOneStepAtMost) {
  const std::string record = TemporaryPath("allocation");
  int injected = 0;
  for (int n = 1;; ++n) {
    std::remove(record.c_str());
    const ProgramRun run = RunProgram(
        "env", {"LD_PRELOAD=" FAIL_NTH_ALLOCATION, "IFREPORT_FAIL_ALLOCATION=" + std::to_string(n),
                "IFREPORT_FAIL_ALLOCATION_RECORD=" + record, IFREPORT_BINARY});
    if (ReadLines(record).empty()) {
      // The run made fewer than n allocations, so nothing failed.
      EXPECT_EQ(run.out, testing::kSampleReport);
      break;
    }
    ++injected;
    ExpectCostAtMost(run, Cost::kOneStep, "allocation " + std::to_string(n));
  }
  std::remove(record.c_str());
  std::printf("faults: %d allocation failures\n", injected);
  // The walk allocates for every interface, so a shim that never took effect shows here.
  EXPECT_GT(injected, 5 * testing::kSampleInterfaces);
}

struct CallFault {
  const char* call;
  const char* error;
  Cost cost;
  bool batch_refused;  // run under the filter that refuses recvmmsg, so receives take recvmsg
};

void PrintTo(const CallFault& f, std::ostream* os) {
  *os << f.call << " " << f.error << (f.batch_refused ? " with recvmmsg refused" : "");
}

class CallFaultTest : public FaultTest, public ::testing::WithParamInterface<CallFault> {
 protected:
  // The call counts and injections that strace sees for one run.
  struct Traced {
    ProgramRun run;
    int calls = 0;
    int injected = 0;
  };

  static Traced Trace(const CallFault& fault, std::vector<std::string> extra) {
    const std::string trace = TemporaryPath("trace");
    std::vector<std::string> words{"-f",  "-qq", "-o",
                                   trace, "-e",  std::string("trace=") + fault.call};
    words.insert(words.end(), extra.begin(), extra.end());
    if (fault.batch_refused) {
      words.insert(words.end(), {REFUSE_RECVMMSG, "EPERM"});
    }
    words.emplace_back(IFREPORT_BINARY);
    Traced traced{.run = RunProgram("strace", words)};
    const std::string called = std::string(fault.call) + "(";
    for (const std::string& line : ReadLines(trace)) {
      if (line.find(called) != std::string::npos) {
        ++traced.calls;
      }
      if (line.find("(INJECTED)") != std::string::npos) {
        ++traced.injected;
      }
    }
    std::remove(trace.c_str());
    return traced;
  }
};

TEST_P(CallFaultTest, EachCallThatFailsCostsItsStepAtMost) {
  const CallFault& fault = GetParam();
  const Traced clean = Trace(fault, {});
  ASSERT_EQ(clean.run.out, testing::kSampleReport) << "traced without a fault";
  ASSERT_GT(clean.calls, 0) << "the report made no " << fault.call;
  int injected = 0;
  for (int n = 1; n <= clean.calls; ++n) {
    const Traced faulty =
        Trace(fault, {"-e", std::string("inject=") + fault.call + ":error=" + fault.error +
                                ":when=" + std::to_string(n)});
    EXPECT_EQ(faulty.injected, 1) << fault.call << " " << n;
    injected += faulty.injected;
    ExpectCostAtMost(faulty.run, fault.cost,
                     std::string(fault.call) + " " + std::to_string(n) + " " + fault.error);
  }
  std::printf("faults: %d %s %s%s\n", injected, fault.call, fault.error,
              fault.batch_refused ? " (recvmmsg refused)" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallFaultTest,
    ::testing::Values(CallFault{"socket", "EMFILE", Cost::kOneStep, false},
                      CallFault{"socket", "ENOBUFS", Cost::kOneStep, false},
                      // Without strict checking the address dumps are filtered here instead.
                      CallFault{"setsockopt", "ENOPROTOOPT", Cost::kNothing, false},
                      CallFault{"sendto", "ENOBUFS", Cost::kOneStep, false},
                      CallFault{"sendto", "EINTR", Cost::kNothing, false},
                      CallFault{"recvmmsg", "ENOBUFS", Cost::kOneStep, false},
                      CallFault{"recvmmsg", "EINTR", Cost::kNothing, false},
                      CallFault{"recvmsg", "ENOBUFS", Cost::kOneStep, true},
                      CallFault{"recvmsg", "EINTR", Cost::kNothing, true},
                      CallFault{"write", "EIO", Cost::kOneStep, false},
                      CallFault{"write", "EAGAIN", Cost::kNothing, false},
                      CallFault{"write", "EINTR", Cost::kNothing, false}),
    [](const ::testing::TestParamInfo<CallFault>& named) {
      return std::string(named.param.call) + "_" + named.param.error +
             (named.param.batch_refused ? "_BatchRefused" : "");
    });

// A parent that made the pipe it shares non-blocking, and a reader that comes a second late:
// the report fills the pipe long before, and must then wait for room rather than drop lines.
class LateReaderTest : public testing::NamespaceTest {};

TEST_F(LateReaderTest, EveryLineArrivesThroughAFullNonBlockingPipe) {
  constexpr int kDevices = 3000;
  const std::string batch = TemporaryPath("ifb-batch");
  {
    std::ofstream out(batch);
    for (int i = 0; i < kDevices; ++i) {
      out << "link add ifb" << i << " type ifb\n";
    }
  }
  Setup("ip -batch " + batch);
  std::remove(batch.c_str());

  // The blocks follow the kernel's link order, which ip's own dump shows: "N: NAME: <...".
  std::string expected;
  int blocks = 0;
  FILE* links = ::popen("ip -o link show", "r");
  ASSERT_NE(links, nullptr);
  for (std::array<char, 512> line{}; std::fgets(line.data(), line.size(), links) != nullptr;) {
    const std::string text(line.data());
    const std::size_t start = text.find(": ") + 2;
    const std::string name = text.substr(start, text.find(": ", start) - start);
    if (name == "lo") {
      expected += "Looking at iface: lo \ndevice \nFLAGS: loopback \n";
    } else {
      expected += "Looking at iface: " + name + " \nifb \nFLAGS: broadcast \n";
    }
    ++blocks;
  }
  ::pclose(links);
  ASSERT_EQ(blocks, kDevices + 1);

  const ProgramRun run =
      testing::RunProgramToLateReader(IFREPORT_BINARY, std::chrono::milliseconds(1000));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(SplitLines(run.out).size(), SplitLines(expected).size());
  EXPECT_TRUE(run.out == expected) << "the report differs from the expected " << expected.size()
                                   << " bytes; " << run.out.size() << " arrived";
}

// Another local process sends the report's sockets forged answers that carry the right sequence
// numbers, ahead of the kernel's; only the sender tells them apart. On both ways of receiving.
class ForgedRepliesTest : public testing::NamespaceTest,
                          public ::testing::WithParamInterface<bool> {};

TEST_P(ForgedRepliesTest, ReportTakesOnlyTheKernelsAnswers) {
  Setup(testing::kSampleLinks);
  const std::string record = TemporaryPath("forgeries");
  std::vector<std::string> words{"LD_PRELOAD=" FORGE_REPLIES, "IFREPORT_FORGERY_RECORD=" + record};
  if (GetParam()) {
    words.insert(words.end(), {REFUSE_RECVMMSG, "EPERM"});
  }
  words.emplace_back(IFREPORT_BINARY);
  const ProgramRun run = RunProgram("env", words);
  EXPECT_EQ(run.out, testing::kSampleReport);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  // One forgery ahead of every request: the link dump, and a lookup and an address dump for each
  // interface.
  EXPECT_EQ(ReadLines(record).size(), 1 + 2 * testing::kSampleInterfaces);
  std::remove(record.c_str());
}

INSTANTIATE_TEST_SUITE_P(Receives, ForgedRepliesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& named) {
                           return named.param ? "OneAtATime" : "Batch";
                         });

}  // namespace
}  // namespace ifreport
