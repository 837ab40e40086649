// Runs a program with its standard output and error captured.
#pragma once

#include <string>
#include <vector>

namespace ifreport::testing {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // as waitpid gives it
};

// Replaces the calling process (a forked child) with path and args, run by the build's emulator
// when the tests are built for another architecture; ends the process with status 127 when that
// fails.
[[noreturn]] void ExecProgram(const std::string& path, const std::vector<std::string>& args = {});

// Runs path with args; when ignore_sigpipe is set the program starts with SIGPIPE ignored.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args = {},
                      bool ignore_sigpipe = false);

// Runs path with a pseudo-terminal in raw mode as its standard output and a pipe as its standard
// error.
ProgramRun RunProgramOnTerminal(const std::string& path);

}  // namespace ifreport::testing
