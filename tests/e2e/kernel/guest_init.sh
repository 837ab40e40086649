#!/bin/busybox sh
# The guest's /init: makes one link of every kind the distribution kernel's modules offer, runs the
# report and sends its output back over the serial console (guest_lib.sh).
. /guest_lib.sh

ip link set lo up

# GRE and VTI are named by the family of their local end.
ip link add gre1 type gre local 10.0.0.1 remote 10.0.0.2 ttl 64
ip link set gre1 up
ip addr add 10.9.0.1 peer 10.9.0.2/32 dev gre1
ip link add ip6gre1 type ip6gre local fd00::1 remote fd00::2
ip link add ip6gre2 type ip6gre local ::ffff:10.0.0.7 remote ::ffff:10.0.0.8
ip link add gretap1 type gretap local 10.0.0.3 remote 10.0.0.4
ip link add ip6gretap1 type ip6gretap local fd00::3 remote fd00::4
ip link add vti1 type vti local 10.0.0.5 remote 10.0.0.6 key 5
ip link add vti61 type vti6 local fd00::5 remote fd00::6 key 6

# The other tunnels keep their kind.
ip link add ipip1 type ipip local 10.0.1.1 remote 10.0.1.2
ip link add sit1 type sit local 10.0.1.3 remote 10.0.1.4
ip link add ip6tnl1 type ip6tnl local fd00::11 remote fd00::12 mode ip6ip6
ip link add xfrm1 type xfrm dev lo if_id 7

# Virtual devices, two of them stacked on dummies.
ip link add dummy1 address 02:00:00:00:01:01 type dummy
ip link add dummy2 address 02:00:00:00:01:02 type dummy
ip link add link dummy1 name vlan5 type vlan id 5
ip link add link dummy2 name ipvlan1 type ipvlan mode l2
ip link add link dummy1 name macvlan1 address 02:00:00:00:01:03 type macvlan mode bridge
ip link add link dummy1 name macvtap1 address 02:00:00:00:01:04 type macvtap mode bridge
ip link add bond1 type bond
ip link add vrf1 type vrf table 10
ip link add vxlan1 type vxlan id 42 dstport 4789 local 10.0.3.1

# Kinds that the type table does not know print their own kind text.
ip link add wg1 type wireguard
ip link add geneve1 type geneve id 5 remote 10.0.2.1
ip link add erspan1 type erspan seq key 7 local 10.0.2.2 remote 10.0.2.3 erspan_ver 1 erspan 9

# A bridge with addresses, a veth pair, a tun device with a peer, a name outside ASCII.
ip link add br0 address 02:00:00:00:00:01 type bridge
ip link set br0 up
ip addr add 10.1.0.1/24 dev br0
ip addr add 2001:db8::1/64 dev br0 nodad
ip addr add ::ffff:192.0.2.9/128 dev br0 nodad
ip link add veth0 address 02:00:00:00:00:02 type veth peer name veth1 address 02:00:00:00:00:03
ip tuntap add tun0 mode tun
ip link set tun0 up
ip addr add 10.2.0.1 peer 10.2.0.2/32 dev tun0
ip link add "$(printf 'br\303\251')" address 02:00:00:00:00:0a type bridge

if [ "$1" = "--describe" ] || grep -q ifreport.describe /proc/cmdline; then
ip -d link show
ip addr show
fi
/ifreport > /tmp/report 2> /tmp/stderr
status=$?
[ -s /tmp/stderr ] && { echo "stderr:"; cat /tmp/stderr; status=stderr; }
finish "$status"
