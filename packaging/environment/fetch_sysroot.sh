#!/usr/bin/env bash
# Fetches the C and C++ runtime of one architecture in one Debian release: that architecture's own
# libc6-dev, linux-libc-dev, libgcc-N-dev and libstdc++-N-dev, at the versions that the release's
# archive serves today (the release, its updates and its security updates), and unpacks them with
# dpkg-deb -x into one sysroot. A static binary with a glibc runtime links the sysroot of its
# runtime's release; a .deb reads its Depends off the sysroot of its own release. The shared
# libraries (libc6, libgcc-s1, libstdc++6) let the build's other, dynamic programs link as well;
# gcc-N-base and base-files come along for the licence texts of the notices.
# The cross toolchain's own copy of the C library is not used: it is a snapshot that the archive
# does not update.
#
# usage: packaging/environment/fetch_sysroot.sh [--resolve|--key] ARCH RELEASE GCC_MAJOR [PACKAGES]
# With --resolve it fetches nothing and prints the pins, as the sysroot's pins file would hold
# them, of what the archive serves today; with --key, the KEY that the sysroot is kept under.
# With PACKAGES, a file of lines as the sysroot's own pins (a buildinfo's), it takes exactly those
# versions instead, from the archives of IFREPORT_ARCHIVE (packaging/environment/debian_archive.sh).
# Every .deb is checked against its SHA-256 and kept in the cache's pool.
# Prints the folder, which holds:
#   root/      the unpacked packages
#   packages   a line a package: name, version, source package, source version, architecture and
#              the SHA-256 of the .deb, separated by tabs
#   files/P    the paths that package P holds, one a line
#   runtime/P  the shared libraries' packages P, unpacked with their control files
#   pins       a line a package: name, architecture, version, SHA-256 and size of the .deb
#   release    the Debian release
# Kept under IFREPORT_CACHE (default /var/cache/ifreport) as sysroot/RELEASE-ARCH-gccN-KEY, KEY
# the SHA-256 of the pins and of how the sysroot is made (this script, the archive helpers and
# dpkg's version): the packages are fetched and unpacked only for pins or a way of making it
# that no sysroot was made of.
set -euo pipefail
resolve= print_key=
case "${1:-}" in
  --resolve) resolve=yes && shift ;;
  --key) print_key=yes && shift ;;
esac
arch=$1
release=$2
gcc_major=$3
pins=${4:-}
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/targets.sh"
target_triplet "$arch" > /dev/null || { echo "Debian has no architecture $arch" >&2; exit 1; }
[ -n "${release_number[$release]:-}" ] || { echo "$release is not a release of releases.txt" >&2; exit 1; }

# The archive helpers call fail from functions with an arch of their own.
sysroot_name="$release $arch"
fail() {
  echo "cannot fetch the $sysroot_name sysroot: $*" >&2
  exit 1
}
source "$here/debian_archive.sh"
source "$here/cache_entries.sh"

packages=(libc6-dev linux-libc-dev "libgcc-$gcc_major-dev" "libstdc++-$gcc_major-dev"
  libc6 libgcc-s1 libstdc++6 "gcc-$gcc_major-base" base-files)
mkdir -p "$cache/sysroot"
# Builds side by side (CI's prefetch, its cross stage and the release) share the apt state and
# the sysroot.
exec 9> "$cache/sysroot/lock"
flock 9

if [ -n "$pins" ]; then
  wanted=$(LC_ALL=C sort -u -k 1,2 "$pins")
  [ "$(printf '%s\n' "$wanted" | cut -d ' ' -f 1 | LC_ALL=C sort)" = "$(printf '%s\n' "${packages[@]}" | LC_ALL=C sort)" ] ||
    fail "$pins does not list exactly ${packages[*]}"
else
  debian_hold "$(debian_current_state "$release" "$arch")"
  config=$(debian_current_apt_config "$release" "$arch")
  # The compiler must be the release's own: another's may not even link the release's runtime.
  default_gcc=$(APT_CONFIG=$config apt-cache show --no-all-versions gcc |
    sed -nE 's/^Depends:.*[ ,]gcc-([0-9]+) .*/\1/p' | head -n 1)
  [ "$default_gcc" = "$gcc_major" ] ||
    fail "$release's compiler for $arch is gcc $default_gcc, not $gcc_major: build with $release's toolchain (packaging/environment/static_build.sh $arch)"
  # What the archive serves now.
  wanted=$(debian_package_lines "$config" "${packages[@]}")
  [ "$(printf '%s\n' "$wanted" | wc -l)" -eq ${#packages[@]} ] ||
    fail "the archive does not serve all of ${packages[*]}"
  [ -z "$resolve" ] || { printf '%s\n' "$wanted"; exit 0; }
fi
key=$( (printf '%s\n' "$wanted"; cat "$0" "$here/debian_archive.sh"; dpkg-query -W -f '${Package}=${Version}\n' dpkg) |
  sha256sum | cut -c 1-16)
[ -z "$print_key" ] || { echo "$key"; exit 0; }
sysroot=$cache/sysroot/$release-$arch-gcc$gcc_major-$key
if [ -f "$sysroot/complete" ]; then
  cache_used "$sysroot"
  echo "$sysroot"
  exit 0
fi
if [ -n "$pins" ]; then
  state=$cache/apt/rebuild-$release-$arch
  debian_hold "$state"
  debian_rebuild_apt_state "$state" "$arch" "$release"
  config=$state/apt.conf
fi

debian_fetch_pinned "$config" "$cache/pool" <<< "$wanted"
rm -rf "$sysroot"
mkdir -p "$sysroot/root" "$sysroot/files" "$sysroot/runtime"
while read -r package package_arch version sha _; do
  deb=$(debian_pool_file "$cache/pool" "$package" "$version" "$package_arch")
  # Source: is the package's own name when absent, and carries its version in parentheses when
  # that differs from the package's.
  source=$(dpkg-deb -f "$deb" Source)
  source_version=$version
  case "$source" in
    "") source=$package ;;
    *" ("*")") source_version=${source#* (}; source_version=${source_version%)}; source=${source%% *} ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$package" "$version" "$source" "$source_version" \
    "$package_arch" "$sha" >> "$sysroot/packages"
  dpkg-deb -x "$deb" "$sysroot/root"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' \
    > "$sysroot/files/$package"
  # The shared libraries' packages, control files and all, for dpkg-shlibdeps to read the
  # Depends of a .deb of this architecture off.
  case "$package" in
    libc6 | libgcc-s1 | libstdc++6) dpkg-deb -R "$deb" "$sysroot/runtime/$package" ;;
  esac
done <<< "$wanted"
# An absolute link (ppc64el's /lib64/ld64.so.2, say) would lead the linker out of the sysroot.
find "$sysroot/root" -type l -lname '/*' -print0 |
  while IFS= read -r -d '' link; do
    ln -sfn --relative "$sysroot/root$(readlink "$link")" "$link"
  done
echo "$release" > "$sysroot/release"
printf '%s\n' "$wanted" > "$sysroot/pins"
touch "$sysroot/complete"
cache_used "$sysroot"
cache_prune "$cache/sysroot/$release-$arch-gcc$gcc_major" "$sysroot"
echo "$sysroot"
