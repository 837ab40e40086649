#include "report_driver.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <type_traits>

#include "memory/out_of_memory.hpp"
#include "report/text_forms.hpp"
#include "terminal/terminal_safe.hpp"

namespace ifreport {
namespace {

constexpr unsigned kIPv4Bits = 32;
constexpr unsigned kIPv6Bits = 128;

bool IsBridge(std::string_view type_name) {
  constexpr std::string_view kBridge = "bridge";
  if (type_name.size() != kBridge.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kBridge.size(); ++i) {
    char c = type_name[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != kBridge[i]) {
      return false;
    }
  }
  return true;
}

bool PrefixFitsFamily(const InterfaceAddress& address) {
  const unsigned width = address.family == AddressFamily::kIPv4 ? kIPv4Bits : kIPv6Bits;
  return address.prefix_length <= width;
}

// Forms each line in one reused buffer and hands it to the sink. A value is given as text or as a
// function that forms it, so that forming it belongs to its line.
class LineWriter {
 public:
  LineWriter(const LineSink& sink, ValueForm value_form) : sink_(sink), value_form_(value_form) {}

  // A line that cannot be formed for want of memory is left out, and the walk goes on.
  template <typename Value>
  void Write(std::string_view label, const Value& value) {
    memory::EmptyIfOutOfMemory([&] {
      if constexpr (std::is_invocable_v<const Value&>) {
        Form(label, value());
      } else {
        Form(label, value);
      }
      sink_(line_);
    });
  }

 private:
  void Form(std::string_view label, std::string_view value) {
    line_.assign(label);
    if (value_form_ == ValueForm::kRaw) {
      line_.append(value);
    } else {
      terminal::AppendTerminalSafe(line_, value);
    }
    line_.append(" \n");
  }

  const LineSink& sink_;
  ValueForm value_form_;
  std::string line_;
};

// Waits until fd takes more bytes. False when even that fails.
bool WaitUntilWritable(int fd) {
  pollfd output{.fd = fd, .events = POLLOUT, .revents = 0};
  for (;;) {
    if (::poll(&output, 1, -1) >= 0) {
      return true;
    }
    if (errno != EINTR) {
      return false;
    }
  }
}

}  // namespace

void RunReport(const ReportPlatform& platform, const LineSink& write_line, ValueForm value_form) {
  const std::optional<std::vector<InterfaceEntry>> entries = platform.list_interfaces();
  if (!entries) {
    return;
  }
  LineWriter out(write_line, value_form);
  for (const InterfaceEntry& entry : *entries) {
    out.Write("Looking at iface: ", std::string_view(entry.name));
    // Without the link there is no type and no hardware address, so the type, bridge and
    // point-to-point lines all stay out.
    if (const std::optional<LinkInfo> link = platform.lookup_link(entry.name)) {
      out.Write("", std::string_view(link->type_name));
      if (IsBridge(link->type_name)) {
        out.Write("FOUND BRIDGE!! ",
                  [&link] { return report::FormatHardwareAddress(link->hardware_address); });
      }
      if (entry.flags.Has(FlagSet::kPointToPoint)) {
        out.Write("FOUND POINTTOPOINT!! ",
                  [&link] { return report::FormatHardwareAddress(link->hardware_address); });
      }
    }
    out.Write("FLAGS: ", [&entry] { return report::FormatFlagSet(entry.flags); });
    const std::optional<std::vector<InterfaceAddress>> addresses =
        platform.list_interface_addresses(entry);
    if (!addresses) {
      continue;
    }
    for (const InterfaceAddress& address : *addresses) {
      if (PrefixFitsFamily(address)) {
        out.Write("CIDR: ", [&address] { return report::FormatAddress(address.address); });
      }
    }
  }
}

void WriteLine(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written >= 0) {
      line.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    // A parent may have left the output non-blocking (a pipe it shares, made so for itself): wait
    // for room, as a blocking write would, rather than lose the line.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilWritable(fd)) {
      continue;
    }
    if (errno == EPIPE) {
      // Only reached if SIGPIPE was held back after all; end the run as the signal would.
      RestoreDefaultSigpipe();
      ::raise(SIGPIPE);
    }
    return;
  }
}

void RestoreDefaultSigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
}

}  // namespace ifreport
