#!/bin/busybox sh
# The SR-IOV guest's /init: a netdevsim physical function with addresses, a dummy and a bridge
# beside it (and dummy0, which the dummy module makes). The report of every virtual-function
# count must equal the report with none, which goes back over the serial console as
# guest_init.sh's does (guest_lib.sh); each count's differences, the lookup's reply on the wire
# and what ip makes of it are printed as lines that begin "sriov: ".
. /guest_lib.sh

ip link set lo up
mount -t debugfs none /sys/kernel/debug || setup_failed "mount debugfs"
echo "1 1" > /sys/bus/netdevsim/new_device || setup_failed "new netdevsim device"
echo 4096 > /sys/kernel/debug/netdevsim/netdevsim1/max_vfs || setup_failed "max_vfs"
ip link set eth0 address 02:00:00:00:02:01
ip link set eth0 up
ip addr add 10.3.0.1/24 dev eth0
ip addr add 2001:db8:3::1/64 dev eth0 nodad
ip link add dummy1 address 02:00:00:00:02:02 type dummy
ip link add br0 address 02:00:00:00:02:03 type bridge
ip link set br0 up
ip addr add 10.4.0.1/24 dev br0

numvfs=/sys/bus/netdevsim/devices/netdevsim1/sriov_numvfs
describe() {
  local listing
  listing=$(/iproute2/ip -d link show dev eth0 2>&1)
  echo
  echo "sriov: $1 VFs: $(/link_reply_size eth0 2>&1); ip: $(echo "$listing" | head -n 1 |
    cut -d '<' -f 1 | cut -c 1-40); $(echo "$listing" | grep -c '^ *vf ') vf lines$(echo "$listing" |
    grep -q 'Truncated VF list' && echo ', "Truncated VF list"')"
}

status=0
describe 0
/ifreport > /tmp/report 2> /tmp/stderr || status=$?
# A user without CAP_NET_ADMIN cannot raise a receive buffer past net.core.rmem_max.
mkdir -p /etc
echo 'nobody:x:65534:65534:nobody:/:/bin/sh' > /etc/passwd
echo 'nogroup:x:65534:' > /etc/group
compare() {
  if ! cmp -s /tmp/report "$2"; then
    echo "sriov: the report with $1 differs from the one with no VFs:"
    diff /tmp/report "$2" | sed 's/^/sriov:   /'
    [ "$status" = 0 ] && status=differs-at-$(echo "$1" | tr ' ' -)
  fi
}
for count in 128 222 256 437 512 1024 4096; do
  echo 0 > "$numvfs" && echo "$count" > "$numvfs" || setup_failed "$count VFs"
  describe "$count"
  /ifreport > "/tmp/report-$count" 2>> /tmp/stderr || status=$?
  compare "$count VFs" "/tmp/report-$count"
  su -s /bin/sh nobody -c /ifreport > "/tmp/report-$count-unprivileged" 2>> /tmp/stderr || status=$?
  compare "$count VFs as nobody" "/tmp/report-$count-unprivileged"
done
[ -s /tmp/stderr ] && { echo "stderr:"; cat /tmp/stderr; status=stderr; }
finish "$status"
