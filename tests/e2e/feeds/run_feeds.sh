#!/usr/bin/env bash
# Installs the release's packages from its signed OpenWrt feeds and Alpine repository with the
# real clients, built from the sources in IFREPORT_CLIENT_SOURCES (tests/e2e/feeds/
# build_clients.sh): opkg (usign signatures), apk-tools 3 (packages.adb) and apk-tools 2
# (APKINDEX.tar.gz; and apk-tools 3 too, as Alpine 3.23 reads it), each with signature checking
# on, each into throw-away roots:
# - for every architecture of the feed, the installed /usr/bin/ifreport is the release's binary
#   byte for byte;
# - the x86_64 one gives, in a namespace of the sample links, the report of HOST_BINARY, and its
#   removal leaves no file but the client's own database, configuration and lists;
# - each client refuses, in its own words, an index changed after signing, an index signed by
#   another key, and a package changed after indexing.
# Each refusal is printed. Without IFREPORT_CLIENT_SOURCES it skips, printing why; under
# IFREPORT_REQUIRE_NAMESPACES=1 (CI) that is a failure.
#
# usage: tests/e2e/feeds/run_feeds.sh DIST HOST_BINARY   (as root; DIST/repositories from
# packaging/release.sh with the feeds' keys)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=$(realpath "$1")
host_binary=$(realpath "$2")
source "$here/../../../.ci/lib.sh"

if [ -z "${IFREPORT_CLIENT_SOURCES:-}" ] || [ ! -d "$IFREPORT_CLIENT_SOURCES" ]; then
  echo "SKIP: IFREPORT_CLIENT_SOURCES names no folder of the clients' sources (opkg, usign, libubox, apk-tools 3 and 2)"
  [ "${IFREPORT_REQUIRE_NAMESPACES:-}" != 1 ] || { echo "a skip is a failure here"; exit 1; }
  exit 0
fi
repos=$dist/repositories
for key in ifreport-usign.pub ifreport-openwrt.pem; do
  [ -f "$repos/$key" ] || { echo "$repos/$key is missing: the release was made without the feeds' keys"; exit 1; }
done
alpine_key=$(cd "$repos" && ls ifreport-*.rsa.pub)
clients=$(bash "$here/build_clients.sh" "$IFREPORT_CLIENT_SOURCES")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# Each architecture of a feed and the Debian architecture whose binary it holds, a line each.
feed_arches() {
  local arch names
  for arch in $(static_arches); do
    names=$(target_named "$arch" "$1") || continue
    printf "%s $arch\n" ${names//,/ }
  done
}

# The files (not folders) of a root, a path a line: after a removal, only the client's own
# database, configuration and lists may be among them.
files_of() {
  (cd "$1" && find . ! -type d | sort)
}

# opkg in ROOT with the feed FEED (a folder of Packages.gz and Packages.sig) of ARCH, the
# release's usign key added as opkg-key add does it (under its fingerprint), signature checking
# on. The verify program is opkg-key's: usign over the unpacked list, with the root's keys.
opkg_in() {
  local root=$1 feed=$2 arch=$3
  shift 3
  mkdir -p "$root/etc/opkg/keys" "$root/var/lock" "$root/tmp"
  cp "$repos/ifreport-usign.pub" "$root/etc/opkg/keys/$("$clients/usign" -F -p "$repos/ifreport-usign.pub")"
  cat > "$root.verify" << VERIFY
#!/bin/sh
[ "\$1" = verify ] || exit 2
(zcat "\$3" 2> /dev/null || cat "\$3") | "$clients/usign" -q -V -P "$root/etc/opkg/keys" -m - -x "\$2"
VERIFY
  chmod +x "$root.verify"
  cat > "$root.conf" << CONF
src/gz ifreport file://$feed
dest root /
arch all 1
arch $arch 10
lists_dir ext /var/opkg-lists
option tmp_dir $root/tmp
option check_signature 1
option verify_program $root.verify
CONF
  LD_LIBRARY_PATH=$clients/lib "$clients/opkg-cl" -f "$root.conf" -o "$root" "$@"
}

# apk-tools 3 in ROOT of ARCH with the repository REPOSITORY (an index, or the folder above ARCH/
# of an Alpine repository) and the release's key KEY.
apk3_in() {
  local root=$1 repository=$2 arch=$3 key=$4
  shift 4
  mkdir -p "$root/etc/apk/keys"
  cp "$repos/$key" "$root/etc/apk/keys/"
  "$clients/apk3" --root "$root" --arch "$arch" --keys-dir etc/apk/keys --repositories-file /dev/null \
    -X "$repository" --no-network --no-cache "$@"
}

# apk-tools 2 in ROOT of ARCH with the repository REPOSITORY (the folder above ARCH/) and the
# release's RSA key, under the name that the signature gives.
apk2_in() {
  local root=$1 repository=$2 arch=$3
  shift 3
  mkdir -p "$root/etc/apk/keys"
  cp "$repos/$alpine_key" "$root/etc/apk/keys/"
  LD_LIBRARY_PATH=$clients/lib "$clients/apk2" --root "$root" --arch "$arch" --keys-dir etc/apk/keys \
    --repositories-file /dev/null -X "$repository" --no-network --no-cache "$@"
}

# The README's install commands, read from it and run as they stand: opkg's, and apk's of OpenWrt
# and of Alpine.
readme_command() {
  python3 -B "$here/../docs/doc_commands.py" find "$here/../../../README.md" "$1"
}
opkg_install=$(readme_command '^opkg install ')
apk_install=$(readme_command '^apk add ')

# Runs CLIENT in ROOT on its feed of ARCH below TOP (the signed feeds or a changed copy of them),
# with the release's key of that feed. ACTION is install (opkg's update, then the README's opkg
# or apk line, apk's with --initdb, which a fresh root needs) or remove. The root is of ARCH too,
# or, for an OpenWrt feed, of ROOT_ARCH where given: a router of another architecture reading
# this feed (an Alpine repository is laid out by architecture, and a root reads its own).
client_do() {
  local client=$1 root=$2 top=$3 arch=$4 action=$5 root_arch=${6:-$4} apk_in=()
  case "$client" in
    opkg)
      if [ "$action" = install ]; then
        opkg_in "$root" "$top/openwrt/opkg/$arch" "$root_arch" update &&
          (opkg() { opkg_in "$root" "$top/openwrt/opkg/$arch" "$root_arch" "$@"; } && eval "$opkg_install")
      else
        opkg_in "$root" "$top/openwrt/opkg/$arch" "$root_arch" remove ifreport
      fi
      return ;;
    apk3) apk_in=(apk3_in "$root" "$top/openwrt/apk/$arch/packages.adb" "$root_arch" ifreport-openwrt.pem) ;;
    apk3-alpine) apk_in=(apk3_in "$root" "$top/alpine" "$arch" "$alpine_key") ;;
    apk2) apk_in=(apk2_in "$root" "$top/alpine" "$arch") ;;
  esac
  if [ "$action" = install ]; then
    (apk() { "${apk_in[@]}" --initdb "$@"; } && eval "$apk_install")
  else
    "${apk_in[@]}" del ifreport
  fi
}

# Installs with CLIENT from its feed of ARCH (DIST's signed one, or that below TOP instead) into
# a new root, of ROOT_ARCH where given, and prints the root. The output goes to ROOT.log.
install_with() {
  local client=$1 arch=$2 top=${3:-$repos} root_arch=${4:-$2} root
  root=$(mktemp -d "$work/$client-$root_arch.XXXX")
  client_do "$client" "$root" "$top" "$arch" install "$root_arch" > "$root.log" 2>&1 || true
  echo "$root"
}
# The words in which each client of the OpenWrt feeds refuses a package of another architecture
# than the root's.
declare -A foreign_refusal=([opkg]="has no valid architecture" [apk3]="unable to select packages")

# The feeds that each client reads: OpenWrt's or Alpine's.
declare -A family=([opkg]=openwrt [apk3]=openwrt [apk2]=alpine [apk3-alpine]=alpine)

for client in opkg apk3 apk2 apk3-alpine; do
  # Every architecture: the installed file is the release's binary.
  count=0
  while read -r arch debian_arch; do
    root=$(install_with "$client" "$arch")
    cmp -s "$root/usr/bin/ifreport" "$dist/ifreport-$debian_arch" ||
      { cat "$root.log"; fail "$client, $arch: the installed /usr/bin/ifreport is not the release's ifreport-$debian_arch"; }
    # opkg checks the recorded size itself; apk-tools 2 and 3 take it on trust, so it is read
    # here, from apk-tools 3's own dump of the index and from APKINDEX's S: line.
    case "$client" in
      apk3)
        package=$(echo "$repos/openwrt/apk/$arch/"ifreport-*.apk)
        recorded=$("$clients/apk3" adbdump "$repos/openwrt/apk/$arch/packages.adb" | sed -n 's/^ *file-size: //p') ;;
      apk2 | apk3-alpine)
        package=$(echo "$repos/alpine/$arch/"ifreport-*.apk)
        recorded=$(tar -xzOf "$repos/alpine/$arch/APKINDEX.tar.gz" APKINDEX 2> /dev/null | sed -n 's/^S://p') ;;
      *) package= ;;
    esac
    [ -z "$package" ] || [ "$recorded" = "$(stat -c %s "$package")" ] ||
      fail "$client, $arch: the index records a size of ${recorded:-nothing} for $(basename "$package"), which has $(stat -c %s "$package") bytes"
    count=$((count + 1))
  done < <(feed_arches "${family[$client]}")
  echo "$client: installed from $count signed feeds, each /usr/bin/ifreport the release's binary"
  # Every architecture of OpenWrt's refuses the package of the next one in the table (the last,
  # the first's), installing nothing: a router takes only its own architecture's binary.
  if [ "${family[$client]}" = openwrt ]; then
    mapfile -t arches < <(feed_arches "${family[$client]}" | cut -d ' ' -f 1)
    for i in "${!arches[@]}"; do
      root_arch=${arches[$i]} arch=${arches[$(((i + 1) % ${#arches[@]}))]}
      root=$(install_with "$client" "$arch" "$repos" "$root_arch")
      [ ! -e "$root/usr/bin/ifreport" ] || { cat "$root.log"; fail "$client, $root_arch: installed the package of $arch"; }
      grep -F "${foreign_refusal[$client]}" "$root.log" > /dev/null ||
        { cat "$root.log"; fail "$client, $root_arch: refused the package of $arch, but not with the words expected (${foreign_refusal[$client]})"; }
    done
    echo "$client: each of the ${#arches[@]} architectures refuses the next one's package: $(grep -F "${foreign_refusal[$client]}" "$root.log" | head -n 1 | sed 's/^ *//')"
  fi

  # x86_64: the report in a namespace, then removal.
  root=$(install_with "$client" x86_64)
  [ -x "$root/usr/bin/ifreport" ] || { cat "$root.log"; fail "$client could not install ifreport"; }
  unshare --net sh -ec "$sample_links
    '$root/usr/bin/ifreport' > '$work/installed.txt'
    '$host_binary' > '$work/host.txt'"
  cmp -s "$work/installed.txt" "$work/host.txt" ||
    { diff "$work/host.txt" "$work/installed.txt" || true; fail "$client: the installed ifreport's report is not the host binary's"; }
  client_do "$client" "$root" "$repos" x86_64 remove >> "$root.log" 2>&1 ||
    { cat "$root.log"; fail "$client could not remove ifreport"; }
  left=$(files_of "$root" | grep -Ev '^\./(etc/(apk|opkg)|lib/apk|var|dev|tmp)/|^\./usr/lib/opkg/status$' || true)
  [ -z "$left" ] || fail "$client: removal left files that are not the client's own state: $left"
  echo "$client: x86_64 gives the host binary's report ($(wc -l < "$work/host.txt") lines) and its removal leaves nothing"
done

# The tamperings, each of a copy of the signed feeds.
python3 "$here/new_keys.py" "$work/other-keys"
mkdir -p "$work/other"
ln -s "$dist/openwrt" "$dist/alpine" "$work/other/"
IFREPORT_USIGN_KEY=$work/other-keys/usign.sec IFREPORT_OPENWRT_APK_KEY=$work/other-keys/openwrt-apk.pem \
  IFREPORT_ALPINE_KEY=$work/other-keys/alpine.pem python3 -B "$here/../../../packaging/repositories/sign_feeds.py" \
  "$work/other" > /dev/null

# Copies the signed feeds to a new folder and prints it.
copy_feeds() {
  local copy
  copy=$(mktemp -d "$work/feeds.XXXX")
  cp -r "$repos/openwrt" "$repos/alpine" "$copy/"
  echo "$copy"
}
# Expects CLIENT to refuse the feeds at TOP (its words matching PATTERN), having installed nothing.
expect_refusal() {
  local client=$1 top=$2 what=$3 pattern=$4 root
  root=$(install_with "$client" x86_64 "$top")
  [ ! -e "$root/usr/bin/ifreport" ] || { cat "$root.log"; fail "$client installed from $what"; }
  # opkg update exits 0 when the signature fails: what it must leave is no list.
  [[ "$what" != *index* ]] || [ ! -e "$root/var/opkg-lists/ifreport" ] ||
    { cat "$root.log"; fail "$client kept the list of $what"; }
  grep -E "$pattern" "$root.log" > "$work/refusal" ||
    { cat "$root.log"; fail "$client refused $what, but not with the words expected ($pattern)"; }
  echo "$client refuses $what: $(head -n 1 "$work/refusal" | sed 's/^ *//')"
}

top=$(copy_feeds)
python3 "$here/tamper.py" index "$top/openwrt/opkg/x86_64/Packages"
python3 "$here/tamper.py" index "$top/openwrt/apk/x86_64/packages.adb"
python3 "$here/tamper.py" index "$top/alpine/x86_64/APKINDEX.tar.gz"
expect_refusal opkg "$top" "a changed index" "Signature check failed"
expect_refusal apk3 "$top" "a changed index" "UNTRUSTED signature"
expect_refusal apk2 "$top" "a changed index" "BAD signature"
expect_refusal apk3-alpine "$top" "a changed index" "BAD signature"

expect_refusal opkg "$work/other/repositories" "an index signed by another key" "Signature check failed"
expect_refusal apk3 "$work/other/repositories" "an index signed by another key" "UNTRUSTED signature"
expect_refusal apk2 "$work/other/repositories" "an index signed by another key" "UNTRUSTED signature"
expect_refusal apk3-alpine "$work/other/repositories" "an index signed by another key" "UNTRUSTED signature"

top=$(copy_feeds)
python3 "$here/tamper.py" package "$top/openwrt/opkg/x86_64/"ifreport_*_x86_64.ipk "$dist/ifreport-amd64"
python3 "$here/tamper.py" package "$top/openwrt/apk/x86_64/"ifreport-*.apk "$dist/ifreport-amd64"
python3 "$here/tamper.py" package "$top/alpine/x86_64/"ifreport-*.apk "$dist/ifreport-amd64"
expect_refusal opkg "$top" "a changed package" "Checksum or size mismatch for package ifreport"
expect_refusal apk3 "$top" "a changed package" "ERROR: ifreport-.*: file integrity error"
expect_refusal apk2 "$top" "a changed package" "ERROR: ifreport-.*: BAD signature"
expect_refusal apk3-alpine "$top" "a changed package" "ERROR: ifreport-.*: v2 package integrity error"
echo "feeds: every client installs the release's binary from its signed feed and refuses every tampering"
