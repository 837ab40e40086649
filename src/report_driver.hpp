// The walk over the host's interfaces that writes the report, one line at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "records.hpp"

namespace ifreport {

// What the walk needs from the platform; main wires the kernel's, tests their own.
struct ReportPlatform {
  std::function<std::optional<std::vector<InterfaceEntry>>()> list_interfaces;
  std::function<std::optional<LinkInfo>(std::string_view name)> lookup_link;
  std::function<std::optional<std::vector<InterfaceAddress>>(const InterfaceEntry&)>
      list_interface_addresses;
};

// Receives each finished line, newline included, as soon as it is formed.
using LineSink = std::function<void(std::string_view line)>;

// How values reach the lines: as the kernel gave them, or with every byte that could steer a
// terminal escaped, for a reader who sees the report on one.
enum class ValueForm : std::uint8_t { kRaw, kTerminalSafe };

void RunReport(const ReportPlatform& platform, const LineSink& write_line,
               ValueForm value_form = ValueForm::kRaw);

// Writes all of `line` to fd: completes partial writes, retries EINTR, and on a non-blocking fd
// that is full waits until it takes more. Any other failure is ignored, except that a closed
// pipe ends the process by SIGPIPE.
void WriteLine(int fd, std::string_view line);

// SIGPIPE's default action, unblocked, whatever the process inherited, so that a report piped to
// a reader that has gone away ends at once.
void RestoreDefaultSigpipe();

}  // namespace ifreport
