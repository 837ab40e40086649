#include "support/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <sstream>
#include <thread>

namespace ifreport::testing {

namespace {

// The words that run a program built for another architecture (a user-mode emulator and its
// options, space-separated); empty for a native build.
#ifndef IFREPORT_EMULATOR
#define IFREPORT_EMULATOR ""
#endif

}  // namespace

// posix_spawn rather than fork: under user-mode QEMU a forked i386 child can hang before it
// reaches exec. The descriptors that the child must not keep are all close-on-exec.
std::vector<std::string> ProgramWords(const std::string& path,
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

pid_t StartProgram(const std::string& path, const std::vector<std::string>& args, int out_fd,
                   int err_fd, bool ignore_sigpipe) {
  return StartCommand(ProgramWords(path, args), out_fd, err_fd, ignore_sigpipe);
}

pid_t StartCommand(std::vector<std::string> words, int out_fd, int err_fd, bool ignore_sigpipe) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (out_fd < 0) {
    ::posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  }
  ::posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t to_default;
  ::sigemptyset(&to_default);
  // posix_spawn can reset a signal to its default action but not ignore it; an ignored signal
  // stays ignored across exec, so the child inherits SIG_IGN from here for the moment of the spawn.
  struct sigaction previous {};
  if (ignore_sigpipe) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
  } else {
    ::sigaddset(&to_default, SIGPIPE);
  }
  ::posix_spawnattr_setsigdefault(&attributes, &to_default);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  if (::posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ) != 0) {
    child = -1;
  }
  if (ignore_sigpipe) {
    ::sigaction(SIGPIPE, &previous, nullptr);
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return child;
}

namespace {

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

struct PipeOptions {
  bool ignore_sigpipe = false;
  bool nonblocking_out = false;
  std::chrono::milliseconds read_after{0};
};

ProgramRun RunThroughPipes(const std::string& path, const std::vector<std::string>& args,
                           const PipeOptions& options) {
  ProgramRun run;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return run;
  }
  if (options.nonblocking_out) {
    // The flag belongs to the writing end as a whole, so the child's standard output has it.
    ::fcntl(out_pipe[1], F_SETFL, ::fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
  }
  const pid_t child = StartProgram(path, args, out_pipe[1], err_pipe[1], options.ignore_sigpipe);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (child < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return run;
  }
  std::this_thread::sleep_for(options.read_after);
  Collect(out_pipe[0], err_pipe[0], child, run);
  return run;
}

}  // namespace

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args,
                      bool ignore_sigpipe) {
  return RunThroughPipes(path, args, {.ignore_sigpipe = ignore_sigpipe});
}

ProgramRun RunProgramToLateReader(const std::string& path, std::chrono::milliseconds delay) {
  return RunThroughPipes(path, {}, {.nonblocking_out = true, .read_after = delay});
}

ProgramRun RunCommandWithoutStdout(const std::vector<std::string>& words) {
  ProgramRun run;
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return run;
  }
  const pid_t child = StartCommand(words, -1, err_pipe[1], false);
  ::close(err_pipe[1]);
  std::array<char, 4096> chunk;
  for (;;) {
    const ssize_t got = ::read(err_pipe[0], chunk.data(), chunk.size());
    if (got > 0) {
      run.err.append(chunk.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(err_pipe[0]);
  if (child > 0) {
    ::waitpid(child, &run.status, 0);
  }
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
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  ::fcntl(far_end, F_SETFD, FD_CLOEXEC);
  // Raw output: the line discipline adds no carriage returns, so the bytes read are the bytes
  // written.
  termios settings{};
  ::tcgetattr(far_end, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(far_end, TCSANOW, &settings);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    return run;
  }
  const pid_t child = StartProgram(path, {}, far_end, err_pipe[1], false);
  ::close(far_end);
  ::close(err_pipe[1]);
  if (child < 0) {
    ::close(terminal);
    ::close(err_pipe[0]);
    return run;
  }
  Collect(terminal, err_pipe[0], child, run);
  return run;
}

}  // namespace ifreport::testing
