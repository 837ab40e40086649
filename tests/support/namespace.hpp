// Throw-away network namespaces for tests that talk to the real kernel.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ifreport::testing {

// Moves the calling process into a new, empty network namespace. Returns an empty string on
// success, otherwise why it could not.
std::string EnterFreshNetworkNamespace();

// Runs a shell command; its exit status, or -1 when it could not run.
int RunShell(const std::string& command);

// Each test starts in a namespace of its own that holds only a down loopback. Without root the
// test is skipped with the reason, unless IFREPORT_REQUIRE_NAMESPACES is set (CI), where it fails.
class NamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Runs each line of a script with `sh -e`; the test fails when one of them fails.
  static void Setup(const std::string& script);
};

// A namespace test that also reads the calls of the programs it runs with strace: skipped, or
// failed in CI, where strace is missing. LeakSanitizer cannot run under ptrace, so the programs
// it starts meanwhile do not look for leaks (the untraced tests still do).
class TracedNamespaceTest : public NamespaceTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::optional<std::string> asan_options_;
};

}  // namespace ifreport::testing
