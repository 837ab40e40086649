#!/usr/bin/env bash
# Runs a command of the containers root (packaging/environment/containers_tool.sh --root) as a
# host that runs containers: its own /proc, /sys with cgroup v2 alone (as in the image test: this
# machine needs it, users' machines do not), /run with the network namespaces of /run/netns, and
# the folder WORK at its own path. HOME is WORK/HOME_NAME, whose .config/containers is that host's
# configuration; nothing of this machine's own comes in.
#   in_containers_root.sh ROOT WORK HOME_NAME COMMAND [ARGUMENT]...
# Needs root.
set -euo pipefail
root=$1/root
work=$(realpath "$2")
home=$work/$3
shift 3
[ -d "$root" ] || { echo "$root is not a containers root" >&2; exit 1; }
exec unshare -m --propagation private bash -ec '
  root=$1 work=$2 home=$3
  shift 3
  mount --bind "$root" "$root"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  if mountpoint -q "$root/sys/fs/cgroup"; then
    umount -R "$root/sys/fs/cgroup" 2> /dev/null || umount -l "$root/sys/fs/cgroup"
  fi
  mount -t cgroup2 none "$root/sys/fs/cgroup"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  mkdir -p "$root/run/netns" "$root$work"
  [ ! -d /run/netns ] || mount --rbind /run/netns "$root/run/netns"
  mount --bind "$work" "$root$work"
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" \
    LC_ALL=C.UTF-8 "$@"
' _ "$root" "$work" "$home" "$@"
