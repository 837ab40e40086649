#include "support/run_program.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <sstream>

namespace ifreport::testing {

namespace {

// The words that run a program built for another architecture (a user-mode emulator and its
// options, space-separated); empty for a native build.
#ifndef IFREPORT_EMULATOR
#define IFREPORT_EMULATOR ""
#endif

std::vector<std::string> CommandLine(const std::string& path,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::istringstream emulator(IFREPORT_EMULATOR);
  for (std::string word; emulator >> word;) {
    words.push_back(word);
  }
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// Starts path with args in a child whose stdout and stderr are the given descriptors.
pid_t Start(const std::string& path, const std::vector<std::string>& args, int out_fd, int err_fd,
            bool ignore_sigpipe) {
  const pid_t child = ::fork();
  if (child != 0) {
    return child;
  }
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  ::closefrom(STDERR_FILENO + 1);
  ::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
  ExecProgram(path, args);
}

// Reads both descriptors until each is closed from the far end, then reaps the child. A
// terminal's master side reports the closed far end as EIO.
void Collect(int out_fd, int err_fd, pid_t child, ProgramRun& run) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&run.out, &run.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      std::array<char, 65536> chunk;
      const ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (got > 0) {
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  ::waitpid(child, &run.status, 0);
}

}  // namespace

void ExecProgram(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> words = CommandLine(path, args);
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      bool ignore_sigpipe) {
  ProgramRun run;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
    return run;
  }
  const pid_t child = Start(path, args, out_pipe[1], err_pipe[1], ignore_sigpipe);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Collect(out_pipe[0], err_pipe[0], child, run);
  return run;
}

ProgramRun RunProgramOnTerminal(const std::string& path) {
  ProgramRun run;
  int terminal = -1;
  int far_end = -1;
  int err_pipe[2];
  if (::openpty(&terminal, &far_end, nullptr, nullptr, nullptr) != 0) {
    return run;
  }
  // Raw output: the line discipline adds no carriage returns, so the bytes read are the bytes
  // written.
  termios settings{};
  ::tcgetattr(far_end, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(far_end, TCSANOW, &settings);
  if (::pipe(err_pipe) != 0) {
    return run;
  }
  const pid_t child = Start(path, {}, far_end, err_pipe[1], false);
  ::close(far_end);
  ::close(err_pipe[1]);
  Collect(terminal, err_pipe[0], child, run);
  return run;
}

}  // namespace ifreport::testing
