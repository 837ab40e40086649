# Sourced by the scripts that run the report in gVisor sandboxes: the interfaces of the namespace
# that a sandbox is given, several link kinds with IPv4 and IPv6 addresses. None has a peer
# address, which gVisor's own network stack refuses to take over from the namespace.
# shellcheck disable=SC2034
sandbox_links='
ip link set lo up
ip link add br0 address 02:00:00:00:00:01 type bridge
ip link set br0 addrgenmode none up
ip addr add 10.1.0.1/24 dev br0
ip addr add 2001:db8::1/64 dev br0 nodad
ip link add veth0 address 02:00:00:00:00:02 type veth peer name veth1 address 02:00:00:00:00:03
ip link set veth0 addrgenmode none up
ip link set veth1 addrgenmode none up
ip addr add 10.3.0.1/24 dev veth0
ip addr add fd00:3::1/64 dev veth0 nodad
ip link add macvlan0 link veth1 address 02:00:00:00:00:04 type macvlan
ip tuntap add tun0 mode tun
ip link set tun0 addrgenmode none up
ip addr add 10.2.0.1/32 dev tun0
ip link add ifb0 type ifb
ip link add ifb1 type ifb
ip link set ifb1 addrgenmode none up
ip addr add 10.4.0.1/16 dev ifb1
'
