#!/usr/bin/env bash
# deploy/ansible/ifreport.yml against hosts of the test's own. The control node is a network
# namespace with a bridge; each of three hosts is a namespace on that bridge with a TEST-NET-2
# address, its own sshd (key authentication only) and its own interfaces:
#   h1, h2  one user whose home both share, on this machine's filesystem, as with an NFS home;
#           h1 has an ifb device, h2 a tun device;
#   h3      no Python: its user is chrooted into a root holding busybox alone; it has an ifb
#           device whose name is not UTF-8;
#   h4      is in the inventory and unreachable;
#   h5      in an inventory of its own, reports a big-endian MIPS machine: its user is chrooted as
#           h3's, with a uname that says mips and a dd that answers every read with the first
#           bytes of a big-endian ELF header.
# h2's sshd runs where the release's .deb is installed (its files over /usr/bin), as on a fleet
# that installs from the repositories.
# ansible-playbook must fail for h4 alone and write three reports, each equal to the host
# binary's report in that host's namespace, byte for byte, and leave nothing on any host. Then a
# release with no binary for the hosts, and one whose binary fails, must fail on each host, also
# without a trace; the installed binary must run where it is installed and fail where it is not;
# hosts whose sshd drops the connection while they run the report, one of them then too slow
# to answer a new one, must still keep nothing, and say whether that could be confirmed; and h5
# must get the big-endian MIPS binary, or fail without an upload where the release has none.
#   run_ansible.sh RELEASE HOST_BINARY
# RELEASE holds the release's static binaries (ifreport-ARCH) and its .debs. Needs root,
# Debian's ansible-core, openssh-server and busybox-static. Nothing leaves the namespaces.
set -euo pipefail
release=$(realpath "$1")
host_binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
playbook=$(realpath "$here/../../../deploy/ansible/ifreport.yml")

# sshd accepts a chroot only below folders that root alone may write, which /tmp is not.
work=$(mktemp -d /run/ifreport-ansible.XXXXXX)
chmod 0755 "$work"
shared_user=ifreport-nfs
chroot_user=ifreport-chroot
control=ifreport-ansible-$$
hosts=(h1 h2 h3)
declare -A address=([h1]=198.51.100.11 [h2]=198.51.100.12 [h3]=198.51.100.13 [h5]=198.51.100.15)
cleanup() {
  local host
  for host in "${hosts[@]}" h5; do
    if [ -f "$work/$host/sshd.pid" ]; then
      kill -CONT "$(cat "$work/$host/sshd.pid")" 2> /dev/null || true
      kill "$(cat "$work/$host/sshd.pid")" 2> /dev/null || true
    fi
    ip netns delete "$control-$host" 2> /dev/null || true
  done
  ip netns delete "$control" 2> /dev/null || true
  # ssh's persistent connections, and the sessions that they hold open on the hosts.
  pkill -f -- "$work/ansible/cp" 2> /dev/null || true
  remove_users
  # What a failed run left in this machine's /tmp, which h1 and h2 share.
  find /tmp -mindepth 1 -maxdepth 1 -name 'ifreport.*' -nouser -exec rm -rf {} +
  rm -rf "$work"
}
trap cleanup EXIT

# The users, with no password (not locked either: sshd without PAM refuses locked accounts).
remove_users() {
  local user
  for user in "$shared_user" "$chroot_user"; do
    id "$user" > /dev/null 2>&1 || continue
    pkill -u "$user" 2> /dev/null || true
    for _ in $(seq 50); do pgrep -u "$user" > /dev/null || break; sleep 0.1; done
    userdel "$user"
  done
}
remove_users
mkdir -m 0755 "$work/home"
useradd --no-create-home --home-dir "$work/home/$shared_user" --shell /bin/sh "$shared_user"
useradd --no-create-home --home-dir "/home/$chroot_user" --shell /bin/sh "$chroot_user"
usermod --password '*' "$shared_user"
usermod --password '*' "$chroot_user"
install -d -o "$shared_user" -m 0755 "$work/home/$shared_user"

# h3's root: busybox and its applets, /tmp, /dev/null and the user's home.
root=$work/h3-root
mkdir -p "$root/bin" "$root/dev" "$root/home/$chroot_user"
chmod 0755 "$root" "$root/bin" "$root/dev" "$root/home"
install -m 0755 /bin/busybox "$root/bin/busybox"
chroot "$root" /bin/busybox --install -s /bin
install -d -m 1777 "$root/tmp"
mknod -m 0666 "$root/dev/null" c 1 3
chown "$chroot_user" "$root/home/$chroot_user"
# h5's root: h3's, but its uname and dd answer as on a big-endian MIPS router. Its shell is dash,
# with its libraries: busybox's would run its own applets rather than those two.
mips_root=$work/h5-root
cp -a "$root" "$mips_root"
rm "$mips_root/bin/uname" "$mips_root/bin/dd" "$mips_root/bin/sh"
install -m 0755 /usr/bin/dash "$mips_root/bin/sh"
for lib in $(ldd /usr/bin/dash | grep -o '/[^ ]*'); do
  install -D -m 0755 "$lib" "$mips_root$lib"
done
printf '#!/bin/sh\necho mips\n' > "$mips_root/bin/uname"
cat > "$mips_root/bin/dd" << 'DD'
#!/bin/sh
printf '\177ELF\001\002\001\000'
DD
chmod 0755 "$mips_root/bin/uname" "$mips_root/bin/dd"

# What the release's .deb installs, for h2.
deb=$(ls "$release"/ifreport_*_"$(dpkg --print-architecture)".deb)
dpkg-deb -x "$deb" "$work/package"
[ -x "$work/package/usr/bin/ifreport" ] || { echo "$deb installs no /usr/bin/ifreport"; exit 1; }

# The keys: the control node's, and each host's.
mkdir -m 0755 "$work/keys"
ssh-keygen -q -t ed25519 -N '' -C "ifreport ansible test" -f "$work/client_key"
for user in "$shared_user" "$chroot_user"; do
  install -m 0644 "$work/client_key.pub" "$work/keys/$user"
done
: > "$work/known_hosts"
mkdir -p /run/sshd

ip netns add "$control"
ip netns exec "$control" sh -ec '
ip link set lo up
ip link add br0 type bridge
ip link set br0 up
ip addr add 198.51.100.1/24 dev br0'
for host in "${hosts[@]}" h5; do
  namespace=$control-$host
  ip netns add "$namespace"
  ip -n "$control" link add "$host" type veth peer name eth0 netns "$namespace"
  ip -n "$control" link set "$host" master br0 up
  ip netns exec "$namespace" sh -ec "
ip link set lo up
ip link set eth0 up
ip addr add ${address[$host]}/24 dev eth0"
  case $host in
    h1) ip -n "$namespace" link add ifb0 type ifb ;;
    h2)
      ip netns exec "$namespace" ip tuntap add tun0 mode tun
      ip -n "$namespace" link set tun0 up
      ip -n "$namespace" addr add 10.2.0.1 peer 10.2.0.2/32 dev tun0
      ;;
    h3) ip -n "$namespace" link add "$(printf 'if\377b')" type ifb ;;
  esac

  mkdir "$work/$host"
  ssh-keygen -q -t ed25519 -N '' -f "$work/$host/host_key"
  echo "${address[$host]} $(cut -d ' ' -f 1-2 "$work/$host/host_key.pub")" >> "$work/known_hosts"
  user=$shared_user
  [ "$host" != h3 ] && [ "$host" != h5 ] || user=$chroot_user
  cat > "$work/$host/sshd_config" << CONFIG
ListenAddress ${address[$host]}
HostKey $work/$host/host_key
PidFile $work/$host/sshd.pid
AuthorizedKeysFile $work/keys/%u
AllowUsers $user
PermitRootLogin no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
Subsystem sftp internal-sftp
CONFIG
  [ "$host" != h3 ] || echo "ChrootDirectory $root" >> "$work/$host/sshd_config"
  [ "$host" != h5 ] || echo "ChrootDirectory $mips_root" >> "$work/$host/sshd_config"
  if [ "$host" = h2 ]; then
    # The mount stays in the namespace that ip netns exec makes for the command, with sshd.
    ip netns exec "$namespace" sh -ec 'mount -t overlay overlay -o "lowerdir=$1/usr/bin:/usr/bin" /usr/bin
      exec /usr/sbin/sshd -f "$2/sshd_config" -E "$2/sshd.log"' sh "$work/package" "$work/$host"
  else
    ip netns exec "$namespace" /usr/sbin/sshd -f "$work/$host/sshd_config" -E "$work/$host/sshd.log"
  fi
  ip netns exec "$namespace" "$host_binary" > "$work/$host/expected"
done
LC_ALL=C grep -qF "$(printf 'if\377b')" "$work/h3/expected" ||
  { echo "h3's report lacks the name that is not UTF-8"; exit 1; }

cat > "$work/inventory" << INVENTORY
[nodes]
h1 ansible_host=${address[h1]} ansible_user=$shared_user
h2 ansible_host=${address[h2]} ansible_user=$shared_user
h3 ansible_host=${address[h3]} ansible_user=$chroot_user
h4 ansible_host=198.51.100.14 ansible_user=$shared_user

[nodes:vars]
ansible_ssh_private_key_file=$work/client_key
ansible_timeout=5
ansible_ssh_common_args='-o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=yes'
INVENTORY
sed -e '/^h[1-4] /d' -e "/^\[nodes\]\$/a h5 ansible_host=${address[h5]} ansible_user=$chroot_user" \
  "$work/inventory" > "$work/inventory-mips"

# Runs the playbook in the control node's namespace, its output in LOG, with the release in
# DIST, on the hosts of $inventory (h1 to h4 where unset); prints its exit status.
playbook() {
  local log=$1 dist=$2 status=0
  shift 2
  ip netns exec "$control" env ANSIBLE_HOME="$work/ansible" ANSIBLE_LOCAL_TEMP="$work/ansible/tmp" \
    ANSIBLE_SSH_CONTROL_PATH_DIR="$work/ansible/cp" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
    ansible-playbook -i "${inventory:-$work/inventory}" "$playbook" -e "ifreport_release=$dist" \
    -e "ifreport_reports=$work/reports" "$@" > "$log" 2>&1 || status=$?
  echo "$status"
}

# Nothing of a run may stay on a host: no folder of its own in /tmp, nothing in the home.
check_clean() {
  local left
  left=$(find /tmp -maxdepth 1 -user "$shared_user"; find "$root/tmp" "$mips_root/tmp" -mindepth 1 -maxdepth 1
    find "$work/home/$shared_user" "$root/home/$chroot_user" "$mips_root/home/$chroot_user" -mindepth 1 -maxdepth 1)
  [ -z "$left" ] || { echo "$1: left behind on the hosts: $left"; exit 1; }
}

# One play's recap line for HOST must read as WANTED says (ok=N, unreachable=N, failed=N...).
check_recap() {
  local log=$1 host=$2 line field
  shift 2
  line=$(grep -E "^$host +: " "$log") || { cat "$log"; echo "no recap for $host"; exit 1; }
  for field in "$@"; do
    [[ " $line " == *" $field "* ]] || { cat "$log"; echo "$host: $line, not $field"; exit 1; }
  done
}

started=$(date +%s%N)
status=$(playbook "$work/run.log" "$release")
took=$((($(date +%s%N) - started) / 1000000))
[ "$status" -eq 4 ] || { cat "$work/run.log"; echo "ansible-playbook exited $status, not 4 (h4 unreachable)"; exit 1; }
for host in "${hosts[@]}"; do
  check_recap "$work/run.log" "$host" "unreachable=0" "failed=0"
done
check_recap "$work/run.log" h4 "unreachable=1" "failed=0"
for host in "${hosts[@]}"; do
  cmp -s "$work/$host/expected" "$work/reports/$host" ||
    { diff "$work/$host/expected" "$work/reports/$host" || true; echo "$host: the report differs from the host binary's"; exit 1; }
done
[ "$(ls "$work/reports")" = "$(printf 'h1\nh2\nh3')" ] ||
  { echo "reports written: $(ls "$work/reports" | tr '\n' ' ')"; exit 1; }
check_clean "the playbook"
echo "ansible: $(ansible-playbook --version | sed -n 1p): the reports of h1, h2 and h3 (no Python," \
  "a name that is not UTF-8) equal the host binary's, h4 failed as unreachable, nothing left behind;" \
  "$took ms"

# A release without the hosts' binary: every reachable host fails, nothing is left.
mkdir "$work/no-binaries"
rm -rf "$work/reports"
status=$(playbook "$work/none.log" "$work/no-binaries" --limit h1,h2,h3)
[ "$status" -eq 2 ] || { cat "$work/none.log"; echo "without binaries: exited $status, not 2"; exit 1; }
for host in "${hosts[@]}"; do
  check_recap "$work/none.log" "$host" "failed=1"
done
grep -q 'has no binary for this host' "$work/none.log" || { cat "$work/none.log"; echo "no reason given"; exit 1; }
[ ! -e "$work/reports" ] || { echo "without binaries: reports written"; exit 1; }
check_clean "without binaries"
echo "ansible: a release without the hosts' binary fails on each host, nothing left behind"

# A binary that fails where it runs: every host fails, and its folder is removed all the same.
mkdir "$work/failing"
printf '#!/bin/sh\necho partial\nexit 3\n' > "$work/failing/ifreport-amd64"
status=$(playbook "$work/failing.log" "$work/failing" --limit h1,h2,h3)
[ "$status" -eq 2 ] || { cat "$work/failing.log"; echo "a failing binary: exited $status, not 2"; exit 1; }
for host in "${hosts[@]}"; do
  check_recap "$work/failing.log" "$host" "failed=1"
done
[ ! -e "$work/reports" ] || { echo "a failing binary: reports written"; exit 1; }
check_clean "a failing binary"
echo "ansible: a binary that fails on the hosts fails each host, nothing left behind"

# The installed binary: h2 has the package, h3 has not; with no binaries to upload at all.
status=$(playbook "$work/installed.log" "$work/no-binaries" --limit h2,h3 -e ifreport_use_installed=true)
[ "$status" -eq 2 ] || { cat "$work/installed.log"; echo "installed: exited $status, not 2"; exit 1; }
check_recap "$work/installed.log" h2 "failed=0" "unreachable=0"
check_recap "$work/installed.log" h3 "failed=1"
grep -q '/usr/bin/ifreport is not installed on this host' "$work/installed.log" ||
  { cat "$work/installed.log"; echo "installed: h3's reason not given"; exit 1; }
cmp -s "$work/h2/expected" "$work/reports/h2" ||
  { diff "$work/h2/expected" "$work/reports/h2" || true; echo "installed: h2's report differs"; exit 1; }
[ "$(ls "$work/reports")" = h2 ] || { echo "installed: reports written: $(ls "$work/reports")"; exit 1; }
check_clean "the installed binary"
echo "ansible: the installed /usr/bin/ifreport runs where the package is and fails where it is not," \
  "with nothing to upload"

# A connection lost while the hosts run the report, once the binary has started. On h1 the whole
# session goes, its shell too, so that only the control node can remove the folder, over a new
# connection. On h2 sshd drops the session and then answers no new connection before ssh gives
# up: the host's shell removes the folder itself, and the control node says that it could not
# confirm it.
rm -rf "$work/reports"
mkdir "$work/stalling"
printf '#!/bin/sh\n: > "${0%%/*}/running"\nsleep 3\necho late\n' > "$work/stalling/ifreport-amd64"
chmod 0755 "$work/stalling/ifreport-amd64"
# How many hosts run the stalling binary now.
stalling() {
  find /tmp -mindepth 2 -maxdepth 2 -path '/tmp/ifreport.*/running' -user "$shared_user" | wc -l
}
# Kills the shared user's processes in NAMESPACE, or only those named COMMAND.
kill_sessions() {
  local namespace=$1 command=${2:-} pid
  for pid in $(ip netns pids "$namespace"); do
    [ "$(stat -c %U "/proc/$pid" 2> /dev/null)" = "$shared_user" ] || continue
    [ -z "$command" ] || [ "$(cat "/proc/$pid/comm" 2> /dev/null)" = "$command" ] || continue
    kill -KILL "$pid" 2> /dev/null || true
  done
}
playbook "$work/dropped.log" "$work/stalling" --limit h1,h2 > "$work/dropped.status" &
runner=$!
for _ in $(seq 300); do
  [ "$(stalling)" -lt 2 ] || break
  sleep 0.1
done
[ "$(stalling)" -eq 2 ] ||
  { wait "$runner"; cat "$work/dropped.log"; echo "dropped: the binary never ran on both hosts"; exit 1; }
kill -STOP "$(cat "$work/h2/sshd.pid")"
kill_sessions "$control-h1"
kill_sessions "$control-h2" sshd
wait "$runner"
kill -CONT "$(cat "$work/h2/sshd.pid")"
status=$(cat "$work/dropped.status")
[ "$status" -eq 4 ] || { cat "$work/dropped.log"; echo "dropped: exited $status, not 4"; exit 1; }
check_recap "$work/dropped.log" h1 "unreachable=1"
check_recap "$work/dropped.log" h2 "unreachable=1"
grep -q "^fatal: \[h1\]: UNREACHABLE.*the run's folder was removed" "$work/dropped.log" ||
  { cat "$work/dropped.log"; echo "dropped: h1's removal not confirmed"; exit 1; }
grep -q "^fatal: \[h2\]: UNREACHABLE.*could not be confirmed" "$work/dropped.log" ||
  { cat "$work/dropped.log"; echo "dropped: h2 not reported as unconfirmed"; exit 1; }
[ ! -e "$work/reports" ] || { echo "dropped: reports written"; exit 1; }
# h2's shell may still be in the binary's sleep.
for _ in $(seq 100); do
  [ -n "$(find /tmp -maxdepth 1 -name 'ifreport.*' -user "$shared_user")" ] || break
  sleep 0.1
done
check_clean "a dropped connection"
echo "ansible: connections dropped during the run, one host then slow: nothing left on either," \
  "removal confirmed where the host answered and reported unconfirmed where it did not"

# The byte order decides on MIPS. h5 says mips and big-endian: of a release with both 32-bit MIPS
# binaries it must get ifreport-mips (here the host's own static binary, so that its report is
# exact), never ifreport-mipsel (which would leave a mark); of a release with only the
# little-endian one, it must fail, naming its machine and byte order, with nothing uploaded.
mkdir "$work/both-endians" "$work/little-endian"
cp "$host_binary" "$work/both-endians/ifreport-mips"
printf '#!/bin/sh\n: > /tmp/the-little-endian-binary-ran\necho little\n' > "$work/both-endians/ifreport-mipsel"
chmod 0755 "$work/both-endians/ifreport-mipsel"
cp "$work/both-endians/ifreport-mipsel" "$work/little-endian/"
rm -rf "$work/reports"
status=$(inventory=$work/inventory-mips playbook "$work/mips.log" "$work/both-endians")
[ "$status" -eq 0 ] || { cat "$work/mips.log"; echo "big-endian mips: exited $status, not 0"; exit 1; }
cmp -s "$work/h5/expected" "$work/reports/h5" ||
  { diff "$work/h5/expected" "$work/reports/h5" || true; echo "big-endian mips: h5's report differs"; exit 1; }
check_clean "big-endian mips"
rm -rf "$work/reports"
status=$(inventory=$work/inventory-mips playbook "$work/mipsel.log" "$work/little-endian")
[ "$status" -eq 2 ] || { cat "$work/mipsel.log"; echo "big-endian mips, no binary: exited $status, not 2"; exit 1; }
grep -q "has no binary for this host's machine, mips, big-endian (ifreport-mips)" "$work/mipsel.log" ||
  { cat "$work/mipsel.log"; echo "big-endian mips, no binary: the machine and byte order not named"; exit 1; }
[ ! -e "$work/reports/h5" ] || { echo "big-endian mips, no binary: a report written"; exit 1; }
check_clean "big-endian mips, no binary"
echo "ansible: a host that says big-endian mips gets ifreport-mips, and where the release has" \
  "none fails naming its machine and byte order, with nothing uploaded"
