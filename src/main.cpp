// ifreport: a report of every network interface in this network namespace.

#include <unistd.h>

#include "hostnet/host_network.hpp"
#include "linkinfo/link_lookup.hpp"
#include "netlink/receive_fallback.hpp"
#include "netlink/socket.hpp"
#include "report_driver.hpp"

int main() {
  using namespace ifreport;
  // Nothing may reach the user but the report, and the exit status stays 0: even running out of
  // memory only ends the walk early.
  try {
    RestoreDefaultSigpipe();
    // One factory for both, so that a refused batch receive is learnt once for the whole run.
    const netlink::SocketFactory open_socket =
        netlink::WithReceiveFallback(netlink::OpenRouteSocket);
    hostnet::HostNetwork host(open_socket);
    linkinfo::LinkLookup links(open_socket);
    const ReportPlatform platform{
        .list_interfaces = [&host] { return host.ListInterfaces(); },
        .lookup_link = [&links](std::string_view name) { return links.LookupLink(name); },
        .list_interface_addresses =
            [&host](const InterfaceEntry& entry) { return host.ListInterfaceAddresses(entry); },
    };
    // Names come from whoever may create interfaces in this namespace; on a terminal their bytes
    // could rewrite what the reader sees, so there they are escaped. Pipes and files keep them.
    const ValueForm value_form =
        ::isatty(STDOUT_FILENO) == 1 ? ValueForm::kTerminalSafe : ValueForm::kRaw;
    RunReport(
        platform, [](std::string_view line) { WriteLine(STDOUT_FILENO, line); }, value_form);
  } catch (...) {
  }
  return 0;
}
