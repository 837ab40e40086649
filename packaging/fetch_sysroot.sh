#!/usr/bin/env bash
# Fetches the C and C++ runtime that a static binary of one architecture links: that
# architecture's own libc6-dev, linux-libc-dev, libgcc-N-dev and libstdc++-N-dev of the release
# that packaging/targets.sh builds it for, at the versions that the release's archive serves
# today (the release, its updates and its security updates), and unpacks them with dpkg-deb -x
# into one sysroot. The shared libraries (libc6, libgcc-s1, libstdc++6) let the build's other,
# dynamic programs link as well; gcc-N-base and base-files come along for the licence texts of the
# notices.
# The cross toolchain's own copy of the C library is not used: it is a snapshot that the archive
# does not update.
#
# usage: packaging/fetch_sysroot.sh ARCH GCC_MAJOR
# Prints the folder, which holds:
#   root/      the unpacked packages
#   packages   a line a package: name, version, source package, source version, architecture and
#              the SHA-256 of the .deb, separated by tabs
#   files/P    the paths that package P holds, one a line
#   release    the Debian release
# The package lists are fetched anew at every call; the packages only when the archive serves
# another version than the one unpacked. Kept under IFREPORT_CACHE (default /var/cache/ifreport).
set -euo pipefail
arch=$1
gcc_major=$2
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/targets.sh"
release=$(target_release "$arch") || { echo "$arch is not a target architecture" >&2; exit 1; }

fail() {
  echo "cannot fetch the $arch sysroot: $*" >&2
  exit 1
}
source "$here/debian_archive.sh"

packages=(libc6-dev linux-libc-dev "libgcc-$gcc_major-dev" "libstdc++-$gcc_major-dev"
  libc6 libgcc-s1 libstdc++6 "gcc-$gcc_major-base" base-files)
sysroot=$cache/sysroot/$release-$arch-gcc$gcc_major
mkdir -p "$cache/sysroot"
# Builds side by side (the release's double build) share the apt state and the sysroot.
exec 9> "$cache/sysroot/lock"
flock 9

config=$(debian_current_apt_config "$release" "$arch")
# The compiler must be the release's own: another's may not even link the release's runtime.
default_gcc=$(APT_CONFIG=$config apt-cache show --no-all-versions gcc |
  sed -nE 's/^Depends:.*[ ,]gcc-([0-9]+) .*/\1/p' | head -n 1)
[ "$default_gcc" = "$gcc_major" ] ||
  fail "$release's compiler for $arch is gcc $default_gcc, not $gcc_major: build with $release's toolchain (packaging/static_build.sh)"
# What the archive serves now, a package a line: name, version, source (- for none), SHA-256 of
# the .deb.
wanted=$(APT_CONFIG=$config apt-cache show --no-all-versions "${packages[@]}" |
  awk -F': ' '
    /^Package: / { package = $2; source = "-" }
    /^Version: / { version = $2 }
    /^Source: / { source = $2 }
    /^SHA256: / { sha = $2 }
    /^$/ && package != "" { print package "\t" version "\t" source "\t" sha; package = "" }
    END { if (package != "") print package "\t" version "\t" source "\t" sha }')
[ "$(printf '%s\n' "$wanted" | wc -l)" -eq ${#packages[@]} ] ||
  fail "the archive does not serve all of ${packages[*]}"
if [ -f "$sysroot/complete" ] && [ "$(cat "$sysroot/wanted")" = "$wanted" ]; then
  echo "$sysroot"
  exit 0
fi

rm -rf "$sysroot"
mkdir -p "$sysroot/debs" "$sysroot/root" "$sysroot/files"
(cd "$sysroot/debs" && APT_CONFIG=$config apt-get -qq download "${packages[@]}" > /dev/null) ||
  fail "apt-get download ${packages[*]} ($release $arch) failed"
while IFS=$'\t' read -r package version source sha; do
  deb=$(ls -1 "$sysroot/debs/${package}"_*.deb)
  [ "$(sha256sum < "$deb" | cut -d ' ' -f 1)" = "$sha" ] || fail "$deb is not the archive's"
  # Source: is the package's own name when absent, and carries its version in parentheses when
  # that differs from the package's.
  source_version=$version
  case "$source" in
    -) source=$package ;;
    *" ("*")") source_version=${source#* (}; source_version=${source_version%)}; source=${source%% *} ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$package" "$version" "$source" "$source_version" \
    "$(dpkg-deb -f "$deb" Architecture)" "$sha" >> "$sysroot/packages"
  dpkg-deb -x "$deb" "$sysroot/root"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' \
    > "$sysroot/files/$package"
done <<< "$wanted"
rm -rf "$sysroot/debs"
# An absolute link (ppc64el's /lib64/ld64.so.2, say) would lead the linker out of the sysroot.
find "$sysroot/root" -type l -lname '/*' -print0 |
  while IFS= read -r -d '' link; do
    ln -sfn --relative "$sysroot/root$(readlink "$link")" "$link"
  done
echo "$release" > "$sysroot/release"
printf '%s\n' "$wanted" > "$sysroot/wanted"
touch "$sysroot/complete"
echo "$sysroot"
