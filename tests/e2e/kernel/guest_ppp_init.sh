#!/bin/busybox sh
# The PPP guest's /init: the two links of a DSL router's WAN side, each made by Debian's pppd
# with a local and a peer address, in the guest's own namespace, with their peers in namespaces
# of their own:
#   ppp-pty   PPP over a pty pair: the peer pppd runs in namespace "far", as the pty command;
#   ppp-wan   a PPPoE session over the veth pair wan0 (here) and isp0 (namespace "isp"), where
#             pppoe-server is the access concentrator.
# Once both links are up with their addresses, it runs the report and sends it back as
# guest_init.sh does (guest_lib.sh).
. /guest_lib.sh

mkdir -p /dev/pts /run /var/run /etc/ppp /tmp/ppp
mount -t devpts devpts /dev/pts || setup_failed "mount devpts"
mount -t tmpfs tmpfs /run || setup_failed "mount /run"
ip link set lo up
ip netns add far
ip netns add isp
ip -n far link set lo up
ip -n isp link set lo up

# No authentication, no compression and no IPv6 (whose interface identifiers would be random);
# the peers' addresses are given, never negotiated from a pool.
common="noauth nodefaultroute noipdefault nodeflate nobsdcomp noccp noipv6 nopcomp noaccomp"

/usr/sbin/pppd $common ifname ppp-pty 10.64.0.1:10.64.0.2 \
  pty "/iproute2/ip netns exec far /usr/sbin/pppd $common notty ifname ppp-far 10.64.0.2:10.64.0.1" \
  logfile /tmp/ppp/pty.log || setup_failed "pppd over a pty"

ip link add wan0 address 02:00:00:00:03:01 type veth peer name isp0 address 02:00:00:00:03:02 netns isp
ip link set wan0 up
ip -n isp link set isp0 up
echo "$common mtu 1492 mru 1492 logfile /tmp/ppp/server.log" > /etc/ppp/pppoe-server-options
/iproute2/ip netns exec isp /usr/sbin/pppoe-server -I isp0 -L 10.65.0.1 -R 10.65.0.2 -N 1 \
  -O /etc/ppp/pppoe-server-options || setup_failed "pppoe-server"
/usr/sbin/pppd $common plugin pppoe.so nic-wan0 ifname ppp-wan mtu 1492 mru 1492 \
  logfile /tmp/ppp/wan.log || setup_failed "pppd over PPPoE"

# Both links are ready once each has its address and is up.
ready() {
  /iproute2/ip -o addr show dev "$1" 2> /dev/null | grep -q "inet $2 peer" &&
    /iproute2/ip -o link show dev "$1" | grep -q '<[^>]*,UP[,>]'
}
waited=0
until ready ppp-pty 10.64.0.1 && ready ppp-wan 10.65.0.2; do
  waited=$((waited + 1))
  if [ "$waited" -gt 300 ]; then
    cat /tmp/ppp/*.log
    setup_failed "the PPP links did not come up"
  fi
  sleep 0.1
done

# What the report's lines for them rest on, as sysfs has it: a PPP link (type 512), up,
# point-to-point, multicast and without ARP (0x1091), and no hardware address.
for link in ppp-pty ppp-wan; do
  facts="$(cat /sys/class/net/$link/type) $(cat /sys/class/net/$link/flags) '$(cat /sys/class/net/$link/address)'"
  [ "$facts" = "512 0x1091 ''" ] || setup_failed "$link: sysfs says $facts"
done

if grep -q ifreport.describe /proc/cmdline; then
  /iproute2/ip -d link show
  /iproute2/ip addr show
fi
/ifreport > /tmp/report 2> /tmp/stderr
status=$?
[ -s /tmp/stderr ] && { echo "stderr:"; cat /tmp/stderr; status=stderr; }
finish "$status"
