// The built binary under a seccomp filter that refuses recvmmsg, as container runtimes' filters
// refuse calls they do not list: the same report, with the refusal met once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/sample_namespace.hpp"
#include "support/namespace.hpp"
#include "support/run_program.hpp"

namespace ifreport {
namespace {

using ::ifreport::testing::ProgramRun;
using ::ifreport::testing::RunProgram;

class SeccompTest : public testing::TracedNamespaceTest,
                    public ::testing::WithParamInterface<const char*> {};

TEST_P(SeccompTest, SameReportWhenRecvmmsgIsRefused) {
  Setup(testing::kSampleLinks);
  EXPECT_EQ(RunProgram(IFREPORT_BINARY).out, testing::kSampleReport) << "without the filter";

  char trace_path[] = "/tmp/ifreport-seccomp-XXXXXX";
  const int trace_fd = ::mkstemp(trace_path);
  ASSERT_GE(trace_fd, 0);
  ::close(trace_fd);
  const ProgramRun run =
      RunProgram("strace", {"-f", "-qq", "-o", trace_path, "-e", "trace=recvmmsg,recvmsg",
                            REFUSE_RECVMMSG, GetParam(), IFREPORT_BINARY});
  EXPECT_EQ(run.out, testing::kSampleReport);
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
  // address dump for each interface, each one datagram or more.
  EXPECT_GE(single, 1 + 2 * testing::kSampleInterfaces);
}

INSTANTIATE_TEST_SUITE_P(Errors, SeccompTest, ::testing::Values("EPERM", "ENOSYS"));

}  // namespace
}  // namespace ifreport
