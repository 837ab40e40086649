# Sourced by each guest's /init: the guest's file systems and busybox's applets, its modules
# loaded, and the framing in which the report goes back over the serial console, so that console
# noise cannot be mistaken for it. iproute2 is called by its full path: busybox's shell would
# otherwise run its own much smaller ip applet.
/bin/busybox mkdir -p /proc /sys /dev /tmp
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t sysfs sysfs /sys
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox --install -s /bin
export PATH=/bin

finish() {
  echo
  echo "==== ifreport output begin ===="
  base64 /tmp/report
  echo "==== ifreport output end ===="
  echo "==== ifreport status $1 ===="
  poweroff -f
}

# Links made from here on get no IPv6 link-local address, whose value would follow random MACs.
echo 1 > /proc/sys/net/ipv6/conf/default/addr_gen_mode
# One module a line, each after what it needs.
while read -r module; do
  insmod "/modules/$module" || echo "insmod $module failed"
done < /modules/load-order

setup_failed() {
  echo "guest setup failed: $*"
  : > /tmp/report
  finish setup-failed
}
ip() { /iproute2/ip "$@" || setup_failed "ip $*"; }
