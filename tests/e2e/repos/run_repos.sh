#!/usr/bin/env bash
# The release's repositories, as each distribution family's own client installs from them with
# its signature checks on:
#   apt     in a bookworm root made by mmdebstrap, the repository a file: source signed-by= the
#           keyring, apt-get update and install with no --allow-* option;
#   dnf     into an empty root, gpgcheck=1 and repo_gpgcheck=1, the key imported into that root;
#           and once more for aarch64 (--forcearch), run under user-mode QEMU in the root;
#   zypper  into an empty root, strict signature checks, the key imported into that root;
#   pacman  into an empty root with its own database, cache and keyring, every package and
#           database signed (SigLevel = Required DatabaseRequired); for aarch64 too (--arch),
#           run under user-mode QEMU; and a downloaded package with Arch's own levels.
# From every root the installed ifreport must give the host binary's report in a sample
# namespace, byte for byte; man must find its page; removing it must leave none of its files.
# Then every tampering must be refused by the client, for that reason, and install nothing:
# a changed byte in apt's Packages index, a Release signed by another key, RPMs signed by
# another key in metadata that is otherwise sound, a repomd.xml that its signature does not
# match, a changed byte of a pacman package, a pacman database signed by another key, and one
# made anew and signed by another key around packages that it signed.
#   run_repos.sh RELEASE HOST_BINARY
# RELEASE is the folder of a release built with IFREPORT_SIGNING_KEY=KEYID, which must still name
# that key of the GnuPG home: the tamper case of the packages' signatures signs its metadata with
# it. Needs root, mmdebstrap, dnf, zypper, rpm, rpmsign, createrepo_c, pacman, pacman-key,
# repo-add, gpg, man and qemu-user-static.
set -euo pipefail
release=$(realpath "$1")
host_binary=$(realpath "$2")
key=${IFREPORT_SIGNING_KEY:?must name the key that signed the repositories}
here=$(cd "$(dirname "$0")" && pwd)
repos=$release/repositories
[ -f "$repos/apt/dists/stable/InRelease" ] && [ -f "$repos/rpm/repodata/repomd.xml.asc" ] &&
  [ -f "$repos/arch/x86_64/ifreport.db.sig" ] ||
  { echo "$release has no signed repositories: build it with IFREPORT_SIGNING_KEY set"; exit 1; }
root_archive=$("$here/fetch_root.sh")
version=$(rpm -qp --qf '%{VERSION}-%{RELEASE}' "$release"/ifreport-*.x86_64.rpm 2> /dev/null)

work=$(mktemp -d)
namespace=ifreport-repos-$$
# rpm, dnf and zypper take their macros from HOME: there, the root's database is where the RPM
# distributions keep it, not where Debian's rpm keeps its own. The caller's keys stay reachable.
export GNUPGHOME=${GNUPGHOME:-$HOME/.gnupg}
export HOME=$work/home
mkdir -p "$HOME"
echo '%_dbpath /var/lib/rpm' > "$HOME/.rpmmacros"
cleanup() {
  ip netns delete "$namespace" 2> /dev/null || true
  gpgconf --homedir "$work/other-key" --kill all 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/../gvisor/sandbox_links.sh"
source "$here/../../../packaging/environment/targets.sh"
ip netns add "$namespace"
ip netns exec "$namespace" sh -ec "$sandbox_links"
ip netns exec "$namespace" "$host_binary" > "$work/host.txt"

# The other key, which signs the tampered copies.
mkdir -m 0700 "$work/other-key"
gpg --homedir "$work/other-key" --batch --quiet --passphrase '' \
  --quick-gen-key "ifreport tamper test key" rsa3072 sign never 2> /dev/null
other_gpg() { gpg --homedir "$work/other-key" --batch --yes --quiet "$@"; }

# Runs a command, its output in LOG; on a failure shows the log and fails the test with MESSAGE.
run_logged() {
  local log=$1 message=$2
  shift 2
  "$@" > "$log" 2>&1 || { cat "$log"; echo "$message"; exit 1; }
}

# Milliseconds since the epoch, and the seconds since MS.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds_since() {
  local ms=$(($(now_ms) - $1))
  printf '%d.%01d s' $((ms / 1000)) $((ms % 1000 / 100))
}

# The report of the ifreport installed in ROOT (run by LAUNCHER, if given, a path in the root),
# and its man page.
check_installed() {
  local name=$1 root=$2 launcher=$3
  ip netns exec "$namespace" chroot "$root" $launcher /usr/bin/ifreport > "$work/$name.txt"
  cmp -s "$work/host.txt" "$work/$name.txt" ||
    { diff "$work/host.txt" "$work/$name.txt" || true; echo "$name: the report differs from the host binary's"; exit 1; }
  local page
  page=$(MANPATH=$root/usr/share/man man -w ifreport) ||
    { echo "$name: man finds no page for ifreport"; exit 1; }
  [ "$page" = "$root/usr/share/man/man8/ifreport.8.gz" ] || { echo "$name: man found $page"; exit 1; }
}

# Every file that the package listed (one absolute path a line, in FILES) and that the root did
# not have before the install (BEFORE) must be gone from ROOT.
check_removed() {
  local name=$1 root=$2 before=$3 files=$4 path left=()
  [ -s "$files" ] || { echo "$name: the package listed no files"; exit 1; }
  while IFS= read -r path; do
    grep -qxF -- "$path" "$before" || [ ! -e "$root$path" ] || left+=("$path")
  done < "$files"
  [ ${#left[@]} -eq 0 ] || { echo "$name: removal left ${left[*]}"; exit 1; }
}
file_list() { find "$1" -mindepth 1 -printf '/%P\n' | sort; }
# Runs README.md's command that PATTERN finds, an install of a downloaded package, as it stands but
# for sudo and with FILE, this release's package, in place of the release's that it names: in the
# folder of the release, with the command COMMAND that it begins with run as WRAPPER ROOT.
readme_file_install() {
  local root=$1 pattern=$2 file=$3 command=$4 wrapper=$5 line
  line=$(python3 -B "$here/../docs/doc_commands.py" find "$here/../../../README.md" "$pattern")
  line=$(sed -E "s#^sudo ##; s#\./ifreport[^ ]*#./$file#" <<< "$line")
  # shellcheck disable=SC2016
  (cd "$release" && eval "$command() { $wrapper \"\$root\" \"\$@\"; }" && eval "$line")
}

# A tampering must make the install fail, in words of the client that match PATTERN (so that a
# failure for any other reason does not count), and leave no ifreport in ROOT.
expect_refused() {
  local name=$1 root=$2 pattern=$3
  shift 3
  if "$@" > "$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    echo "tamper case $name: installed, not refused"
    exit 1
  fi
  grep -qE -- "$pattern" "$work/$name.log" ||
    { cat "$work/$name.log"; echo "tamper case $name: failed, but not for the tampering: no /$pattern/"; exit 1; }
  [ ! -e "$root/usr/bin/ifreport" ] || { echo "tamper case $name: ifreport is installed"; exit 1; }
  echo "tamper case $name: refused: $(grep -m 1 -E -- "$pattern" "$work/$name.log" | sed 's/^[[:space:]]*//' | cut -c 1-160)"
}

# --- apt ------------------------------------------------------------------------------------
# A fresh bookworm root whose only source is the apt repository in folder REPOSITORY.
apt_root() {
  local root=$work/$1 repository=$2
  mkdir "$root"
  tar -xf "$root_archive" -C "$root"
  rm -f "$root/etc/apt/sources.list" "$root/etc/apt/sources.list.d/"*
  mkdir -p "$root/srv" "$root/etc/apt/keyrings"
  cp -a "$repository" "$root/srv/ifreport"
  cp "$repos/ifreport-archive-keyring.gpg" "$root/etc/apt/keyrings/"
  echo "deb [signed-by=/etc/apt/keyrings/ifreport-archive-keyring.gpg] file:/srv/ifreport stable main" \
    > "$root/etc/apt/sources.list.d/ifreport.list"
}
in_root() {
  local root=$1
  shift
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
apt_install() { in_root "$1" sh -ec 'apt-get update && apt-get install -y ifreport'; }

root=$work/apt
apt_root apt "$repos/apt"
file_list "$root" > "$work/apt.before"
started=$(now_ms)
run_logged "$work/apt.log" "apt: the install failed" apt_install "$root"
took=$(seconds_since "$started")
check_installed apt "$root" ""
in_root "$root" dpkg-query -L ifreport > "$work/apt.files"
installed=$(in_root "$root" dpkg-query -W -f '${Package} ${Version} ${Architecture}' ifreport)
run_logged "$work/apt.log" "apt: the removal failed" in_root "$root" apt-get purge -y ifreport
check_removed apt "$root" "$work/apt.before" "$work/apt.files"
echo "apt: $(in_root "$root" apt-get --version | head -n 1), $host_release root by mmdebstrap:" \
  "installed $installed in $took;" \
  "the host binary's report, man page found, removed without a trace"

# The README's install of a downloaded .deb, in a fresh root with no source at all, where the
# .deb lies in /srv.
deb=ifreport_$("$here/../../../packaging/version.sh" deb)_amd64.deb
root=$work/apt-file
mkdir "$root"
tar -xf "$root_archive" -C "$root"
rm -f "$root/etc/apt/sources.list" "$root/etc/apt/sources.list.d/"*
mkdir -p "$root/srv"
cp "$release/$deb" "$root/srv/"
apt_in_srv() { in_root "$1" sh -ec 'cd /srv && exec apt-get "$@"' _ "${@:2}"; }
run_logged "$work/apt-file.log" "apt: the install of the downloaded $deb failed" \
  readme_file_install "$root" '^sudo apt-get install \./' "$deb" apt-get apt_in_srv
check_installed apt-file "$root" ""
echo "apt: the README's install of a downloaded .deb, $deb, in a $host_release root with no source:" \
  "the host binary's report, man page found"

# One byte of the amd64 Packages index, in every form that the Release lists.
tampered=$work/repository-apt-packages
cp -a "$repos/apt" "$tampered"
index=$tampered/dists/stable/main/binary-amd64/Packages
sed -i '0,/^Description: r/s//Description: R/' "$index"
! cmp -s "$index" "$repos/apt/dists/stable/main/binary-amd64/Packages" ||
  { echo "tamper case apt-packages: the index did not change"; exit 1; }
[ ! -f "$index.gz" ] || gzip -9nc "$index" > "$index.gz"
[ ! -f "$index.xz" ] || xz -c "$index" > "$index.xz"
apt_root apt-packages "$tampered"
expect_refused apt-packages "$work/apt-packages" "Hash Sum mismatch" apt_install "$work/apt-packages"

# The Release signed by the other key, clear and detached.
tampered=$work/repository-apt-release
cp -a "$repos/apt" "$tampered"
other_gpg --clearsign -o "$tampered/dists/stable/InRelease" "$tampered/dists/stable/Release"
other_gpg --armor --detach-sign -o "$tampered/dists/stable/Release.gpg" "$tampered/dists/stable/Release"
apt_root apt-release "$tampered"
expect_refused apt-release "$work/apt-release" "NO_PUBKEY" apt_install "$work/apt-release"

# --- dnf and zypper ---------------------------------------------------------------------------
# An empty root that trusts the release's key, with the repository in folder REPOSITORY
# configured for dnf (gpgcheck and repo_gpgcheck) and zypper (strict checks).
rpm_root() {
  local root=$work/$1 repository=$2
  mkdir -p "$root/etc/yum.repos.d"
  rpm --root "$root" --import "$repos/ifreport-archive-keyring.asc"
  cat > "$root/etc/yum.repos.d/ifreport.repo" << REPO
[ifreport]
name=ifreport
baseurl=file://$repository
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=file://$repos/ifreport-archive-keyring.asc
REPO
  zypper --root "$root" --non-interactive --quiet addrepo --gpgcheck-strict "dir:$repository" ifreport \
    > /dev/null
}
dnf_in() {
  local root=$1
  shift
  command dnf --installroot="$root" --releasever=1 --assumeyes "$@"
}
zypper_in() {
  local root=$1
  shift
  command zypper --root "$root" --non-interactive "$@"
}
# libsolv 0.7.23's rpmdb2solv, which zypper runs to cache the installed packages, fails on a
# database that holds keys but no package, as an empty root does once ifreport is removed again.
# A package of no files, installed first, stands for the rest of a real system.
cat > "$work/base.spec" << 'SPEC'
Name: ifreport-test-base
Version: 1
Release: 1
Summary: The rest of a system, in the repository test
License: MIT
BuildArch: noarch
%description
Stands for the packages of a real system.
%files
SPEC
rpmbuild -bb --quiet --define "_topdir $work/rpmbuild" "$work/base.spec" > /dev/null
base_package=$work/rpmbuild/RPMS/noarch/ifreport-test-base-1-1.noarch.rpm
# The installs from the repository, and those of a downloaded RPM (the release's, unsigned) as
# the README gives them.
dnf_install() { dnf_in "$1" "${@:2}" install ifreport; }
zypper_install() {
  rpm --root "$1" --install --nosignature "$base_package" 2> /dev/null
  zypper_in "$1" refresh && zypper_in "$1" install ifreport
}
downloaded=ifreport-$version.x86_64.rpm
dnf_install_file() { readme_file_install "$1" '^sudo dnf install \./' "$downloaded" dnf dnf_in; }
zypper_install_file() {
  rpm --root "$1" --install --nosignature "$base_package" 2> /dev/null
  readme_file_install "$1" '^sudo zypper install ' "$downloaded" zypper zypper_in
}
dnf_version() { echo "dnf $(dnf --version | head -n 1)"; }
zypper_version() { zypper --version; }

# One client installing into a fresh root: NAME CLIENT FROM ARCH LAUNCHER OPTIONS..., where FROM
# is the repository or a downloaded file.
rpm_client() {
  local name=$1 client=$2 from=$3 arch=$4 launcher=$5
  shift 5
  local root=$work/$name install=${client}_install
  [ "$from" = repository ] || install=${install}_file
  rpm_root "$name" "$repos/rpm"
  file_list "$root" > "$work/$name.before"
  started=$(now_ms)
  run_logged "$work/$name.log" "$name: the install failed" "$install" "$root" "$@"
  took=$(seconds_since "$started")
  local installed
  installed=$(rpm --root "$root" -q ifreport)
  [ "$installed" = "ifreport-$version.$arch" ] || { echo "$name: installed $installed"; exit 1; }
  [ "$from" != repository ] || rpm --root "$root" -K --quiet "$repos/rpm/$installed.rpm" > /dev/null ||
    { echo "$name: the root does not trust the package's signature"; exit 1; }
  [ -z "$launcher" ] || cp "$(command -v "$launcher")" "$root/$launcher"
  check_installed "$name" "$root" "${launcher:+/$launcher}"
  rpm --root "$root" -ql ifreport > "$work/$name.files"
  if [ "$client" = dnf ]; then
    run_logged "$work/$name.log" "$name: the removal failed" dnf_in "$root" "$@" remove ifreport
  else
    run_logged "$work/$name.log" "$name: the removal failed" zypper_in "$root" remove ifreport
  fi
  [ -z "$launcher" ] || rm "$root/$launcher"
  check_removed "$name" "$root" "$work/$name.before" "$work/$name.files"
  echo "$name: $("${client}_version"), empty root: installed $installed from the $from in $took;" \
    "the host binary's report${launcher:+ under $launcher}, man page found, removed without a trace"
}
rpm_client dnf dnf repository x86_64 ""
rpm_client dnf-aarch64 dnf repository aarch64 qemu-aarch64-static --forcearch=aarch64
rpm_client zypper zypper repository x86_64 ""
rpm_client dnf-file dnf "downloaded $downloaded" x86_64 ""
rpm_client zypper-file zypper "downloaded $downloaded" x86_64 ""

# Every RPM signed by the other key instead; the metadata made anew and signed by the right key,
# so that only the packages' signatures are wrong.
tampered=$work/repository-rpm-packages
cp -a "$repos/rpm" "$tampered"
GNUPGHOME=$work/other-key "$here/../../../packaging/repositories/sign_rpm.sh" "ifreport tamper test key" \
  "$tampered"/*.rpm
createrepo_c --quiet "$tampered"
gpg --batch --yes --quiet --local-user "$key" --armor --detach-sign "$tampered/repodata/repomd.xml"
rpm_root dnf-packages "$tampered"
expect_refused dnf-packages "$work/dnf-packages" "GPG check FAILED" dnf_install "$work/dnf-packages"
rpm_root zypper-packages "$tampered"
expect_refused zypper-packages "$work/zypper-packages" "Signature verification failed" \
  zypper_install "$work/zypper-packages"

# One byte of repomd.xml changed; its signature left as it was.
tampered=$work/repository-rpm-repomd
cp -a "$repos/rpm" "$tampered"
sed -i 's/<revision>\([0-9]\)/<revision>X/' "$tampered/repodata/repomd.xml"
! cmp -s "$tampered/repodata/repomd.xml" "$repos/rpm/repodata/repomd.xml" ||
  { echo "tamper case repomd: repomd.xml did not change"; exit 1; }
rpm_root dnf-repomd "$tampered"
expect_refused dnf-repomd "$work/dnf-repomd" "GPG signature verification error|Bad GPG signature" \
  dnf_install "$work/dnf-repomd"
rpm_root zypper-repomd "$tampered"
expect_refused zypper-repomd "$work/zypper-repomd" "Signature verification failed" \
  zypper_install "$work/zypper-repomd"

# --- pacman -----------------------------------------------------------------------------------
# An empty root with a database, cache, log and keyring of its own, which trusts the release's
# key (and its keyring asks only a key server on the loopback address that nothing answers, so
# that no refusal reaches out for a key), and a pacman.conf of the pacman repository in folder
# REPOSITORY at the signature levels given: by default every package and database signed.
pacman_key_server=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
pacman_root() {
  local root=$work/$1 repository=$2 levels=${3:-"SigLevel = Required DatabaseRequired"}
  local keyring=$root/etc/pacman.d/gnupg
  mkdir -p "$root/var/lib/pacman" "$root/etc/pacman.d"
  pacman-key --gpgdir "$keyring" --init > /dev/null 2>&1
  echo "keyserver hkp://127.0.0.1:$pacman_key_server" >> "$keyring/gpg.conf"
  pacman-key --gpgdir "$keyring" --add "$repos/ifreport-archive-keyring.asc" > /dev/null 2>&1
  pacman-key --gpgdir "$keyring" --lsign-key "$(gpg --batch --with-colons --show-keys \
    "$repos/ifreport-archive-keyring.gpg" 2> /dev/null | awk -F : '$1 == "fpr" { print $10; exit }')" \
    > /dev/null 2>&1
  cat > "$root/etc/pacman.conf" << CONF
[options]
Architecture = auto
$levels
[ifreport]
Server = file://$repository/\$arch
CONF
}
# pacman on ROOT with everything of its own inside the root; the cache most of all, since
# pacman would otherwise take a package cached by an earlier root for the one it is offered.
# It runs in a network namespace of the loopback alone: nothing of it can leave the machine.
pacman_in() {
  local root=$1
  shift
  unshare -n sh -c 'ip link set lo up && exec "$@"' _ pacman --noconfirm --root "$root" \
    --dbpath "$root/var/lib/pacman" --cachedir "$root/var/cache/pacman/pkg" \
    --gpgdir "$root/etc/pacman.d/gnupg" --hookdir "$root/etc/pacman.d/hooks" \
    --logfile "$root/var/log/pacman.log" --config "$root/etc/pacman.conf" "$@"
}
pacman_install() { pacman_in "$1" "${@:2}" -Sy ifreport; }
pacman_version=$("$here/../../../packaging/version.sh" pacman)-1
pacman_downloaded=ifreport-$pacman_version-x86_64.pkg.tar.zst
pacman_install_file() { readme_file_install "$1" '^sudo pacman -U \./' "$pacman_downloaded" pacman pacman_in; }

# One install into a fresh root: NAME FROM ARCH LAUNCHER LEVELS OPTIONS..., where FROM is the
# repository or a downloaded file, and LEVELS the signature levels (the default if empty).
pacman_client() {
  local name=$1 from=$2 arch=$3 launcher=$4 levels=$5
  shift 5
  local root=$work/$name install=pacman_install
  [ "$from" = repository ] || install=pacman_install_file
  pacman_root "$name" "$repos/arch" "$levels"
  file_list "$root" > "$work/$name.before"
  started=$(now_ms)
  run_logged "$work/$name.log" "$name: the install failed" "$install" "$root" "$@"
  took=$(seconds_since "$started")
  local installed
  installed=$(pacman_in "$root" -Qi ifreport 2> /dev/null | awk -F ': ' '/^Version/ { v = $2 } /^Architecture/ { a = $2 }
    END { print "ifreport " v " " a }')
  [ "$installed" = "ifreport $pacman_version $arch" ] || { echo "$name: installed $installed"; exit 1; }
  [ -z "$launcher" ] || cp "$(command -v "$launcher")" "$root/$launcher"
  check_installed "$name" "$root" "${launcher:+/$launcher}"
  pacman_in "$root" -Qlq ifreport 2> /dev/null | sed -e "s|^$root||" -e 's|/$||' > "$work/$name.files"
  run_logged "$work/$name.log" "$name: the removal failed" pacman_in "$root" "$@" -R ifreport
  [ -z "$launcher" ] || rm "$root/$launcher"
  check_removed "$name" "$root" "$work/$name.before" "$work/$name.files"
  echo "$name: $(pacman --version | sed -n 's/.*\(Pacman v[^ ]*\).*/\1/p'), empty root: installed" \
    "$installed from the $from in $took;" \
    "the host binary's report${launcher:+ under $launcher}, man page found, removed without a trace"
}
pacman_client pacman repository x86_64 "" ""
pacman_client pacman-aarch64 repository aarch64 qemu-aarch64-static "" --arch aarch64
# Arch's own pacman.conf: databases optionally signed, a downloaded file installed unsigned.
pacman_client pacman-file "downloaded $pacman_downloaded" x86_64 "" \
  "SigLevel = Required DatabaseOptional
LocalFileSigLevel = Optional"

# One byte of the x86_64 package changed; its signature, in the database and beside it, left as
# it was.
tampered=$work/repository-pacman-package
cp -a "$repos/arch" "$tampered"
package=$tampered/x86_64/$pacman_downloaded
printf '\x00' | dd of="$package" bs=1 seek=$(($(stat -c %s "$package") / 2)) conv=notrunc status=none
! cmp -s "$package" "$repos/arch/x86_64/$pacman_downloaded" ||
  { printf '\x01' | dd of="$package" bs=1 seek=$(($(stat -c %s "$package") / 2)) conv=notrunc status=none; }
! cmp -s "$package" "$repos/arch/x86_64/$pacman_downloaded" ||
  { echo "tamper case pacman-package: the package did not change"; exit 1; }
pacman_root pacman-package "$tampered"
expect_refused pacman-package "$work/pacman-package" "invalid or corrupted package \(PGP signature\)" \
  pacman_install "$work/pacman-package"

# The database signed by the other key; the packages as they were. pacman asks the key server for
# that key, which does not answer.
other_fingerprint=$(other_gpg --with-colons --list-secret-keys | awk -F : '$1 == "fpr" { print $10; exit }')
tampered=$work/repository-pacman-database
cp -a "$repos/arch" "$tampered"
for database in "$tampered"/x86_64/ifreport.db.tar.gz "$tampered"/x86_64/ifreport.files.tar.gz; do
  other_gpg --detach-sign -o "$database.sig" "$database"
done
pacman_root pacman-database "$tampered"
expect_refused pacman-database "$work/pacman-database" \
  "key \"$other_fingerprint\" could not be looked up remotely" pacman_install "$work/pacman-database"

# The database made anew around packages signed by the other key, and signed by it.
tampered=$work/repository-pacman-rebuilt
mkdir -p "$tampered/x86_64"
cp "$release/$pacman_downloaded" "$tampered/x86_64/"
other_gpg --detach-sign -o "$tampered/x86_64/$pacman_downloaded.sig" "$tampered/x86_64/$pacman_downloaded"
GNUPGHOME=$work/other-key repo-add --quiet --sign --key "$other_fingerprint" \
  "$tampered/x86_64/ifreport.db.tar.gz" "$tampered/x86_64/$pacman_downloaded" > /dev/null
pacman_root pacman-rebuilt "$tampered"
expect_refused pacman-rebuilt "$work/pacman-rebuilt" \
  "key \"$other_fingerprint\" could not be looked up remotely" pacman_install "$work/pacman-rebuilt"
