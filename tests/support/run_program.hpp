// Runs a program with its standard output and error captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ifreport::testing {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // as waitpid gives it
};

// The words that run path with args: under the build's emulator when the tests are built for
// another architecture, else path and args alone.
std::vector<std::string> ProgramWords(const std::string& path,
                                      const std::vector<std::string>& args = {});

// Starts the command `words` (the first is looked up in PATH unless it holds a slash) with out_fd
// and err_fd as its standard output and error, a negative out_fd leaving standard output closed,
// and SIGPIPE ignored or at its default; the child's pid, or -1. Descriptors the child must not
// keep have to be close-on-exec.
pid_t StartCommand(std::vector<std::string> words, int out_fd, int err_fd, bool ignore_sigpipe);

// StartCommand of ProgramWords(path, args).
pid_t StartProgram(const std::string& path, const std::vector<std::string>& args, int out_fd,
                   int err_fd, bool ignore_sigpipe);

// Runs path with args; when ignore_sigpipe is set the program starts with SIGPIPE ignored.
ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args = {},
                      bool ignore_sigpipe = false);

// Runs path with a non-blocking pipe as its standard output, as a parent that shares the pipe may
// leave it, and starts reading only after `delay`, so that the pipe fills up first.
ProgramRun RunProgramToLateReader(const std::string& path, std::chrono::milliseconds delay);

// Runs the command `words` with standard output closed; run.out stays empty.
ProgramRun RunCommandWithoutStdout(const std::vector<std::string>& words);

// Runs path with a pseudo-terminal in raw mode as its standard output and a pipe as its standard
// error.
ProgramRun RunProgramOnTerminal(const std::string& path);

}  // namespace ifreport::testing
