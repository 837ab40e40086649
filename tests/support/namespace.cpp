/*
 * Unshares the test process itself, so every shell that RunShell starts afterwards inherits the
 * new network namespace. A Setup script must therefore run after SetUp. The traced fixture also
 * changes ASAN_OPTIONS in the process environment, which child programs inherit, until TearDown.
 */
#include "support/namespace.hpp"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ifreport::testing {

std::string EnterFreshNetworkNamespace() {
  if (::geteuid() != 0) {
    return "not root: creating a network namespace needs root";
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
  }
  return {};
}

int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A shell killed by a signal has no exit status, so it also gives -1.
  if (status == -1 || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

namespace {

// Skips the test with the reason, or fails it where every namespace test must run (CI).
void CannotRun(const std::string& reason) {
  if (std::getenv("IFREPORT_REQUIRE_NAMESPACES") != nullptr) {
    FAIL() << "namespace test cannot run: " << reason;
  }
  GTEST_SKIP() << "skipped: " << reason;
}

}  // namespace

void NamespaceTest::SetUp() {
  const std::string reason = EnterFreshNetworkNamespace();
  if (!reason.empty()) {
    CannotRun(reason);
  }
}

void TracedNamespaceTest::SetUp() {
  NamespaceTest::SetUp();
  // CannotRun returns only from itself, so the base outcome is checked here.
  if (!IsSkipped() && !HasFailure() && RunShell("command -v strace > /dev/null") != 0) {
    CannotRun("strace is not installed");
  }
  // Saved even after a skip, since googletest still calls TearDown, which restores from it.
  if (const char* options = std::getenv("ASAN_OPTIONS")) {
    asan_options_ = options;
  }
  // Appended last because later options win: "a=1" becomes "a=1:detect_leaks=0".
  const std::string without_leaks =
      asan_options_ ? *asan_options_ + ":detect_leaks=0" : std::string("detect_leaks=0");
  ::setenv("ASAN_OPTIONS", without_leaks.c_str(), 1);
}

void TracedNamespaceTest::TearDown() {
  if (asan_options_) {
    ::setenv("ASAN_OPTIONS", asan_options_->c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
}

void NamespaceTest::Setup(const std::string& script) {
  ASSERT_EQ(RunShell("set -e\n" + script), 0) << "setup failed:\n" << script;
}

}  // namespace ifreport::testing
