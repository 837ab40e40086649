// A namespace of several link kinds with IPv4 and IPv6 addresses, and its report written out by
// hand, for the end-to-end tests that run the report in unusual conditions.
#pragma once

namespace ifreport::testing {

constexpr const char* kSampleLinks = R"(
ip link set lo up
ip link add br0 address 02:00:00:00:00:01 type bridge
ip link set br0 addrgenmode none up
ip addr add 10.1.0.1/24 dev br0
ip addr add 2001:db8::1/64 dev br0 nodad
ip link add veth0 address 02:00:00:00:00:02 type veth peer name veth1 address 02:00:00:00:00:03
ip tuntap add tun0 mode tun
ip link set tun0 addrgenmode none up
ip addr add 10.2.0.1 peer 10.2.0.2/32 dev tun0
)";

constexpr int kSampleInterfaces = 5;

constexpr const char* kSampleReport =
    "Looking at iface: lo \n"
    "device \n"
    "FLAGS: up|loopback \n"
    "CIDR: 127.0.0.1 \n"
    "CIDR: ::1 \n"
    "Looking at iface: br0 \n"
    "bridge \n"
    "FOUND BRIDGE!! 02:00:00:00:00:01 \n"
    "FLAGS: up|broadcast|multicast \n"
    "CIDR: 10.1.0.1 \n"
    "CIDR: 2001:db8::1 \n"
    "Looking at iface: veth1 \n"
    "veth \n"
    "FLAGS: broadcast|multicast \n"
    "Looking at iface: veth0 \n"
    "veth \n"
    "FLAGS: broadcast|multicast \n"
    "Looking at iface: tun0 \n"
    "tuntap \n"
    "FOUND POINTTOPOINT!!  \n"
    "FLAGS: up|pointtopoint|multicast \n"
    "CIDR: 10.2.0.1 \n";

}  // namespace ifreport::testing
