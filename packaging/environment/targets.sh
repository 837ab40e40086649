# Sourced by the release script, the guest and runtime fetchers and CI: the tables of targets and
# releases (targets.txt and releases.txt beside this file, where each fact is written), read once
# into the lists and functions below. A new target also needs its toolchain file in
# cmake/toolchains/ and its presets.
targets_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
declare -A target_column=() release_number=() release_llvm=() release_gcc=() release_linux=()
# The names of the columns are the table's own heading, its line "# arch triplet ...".
read -r -a targets_columns < <(sed -n 's/^# \(arch .*\)$/\1/p' "$targets_folder/targets.txt")
# targets: "ARCH TRIPLET DEB_RELEASE RPM" for every architecture with a .deb, in the table's
# order, and deb_arches those architectures alone; all_arches: every architecture with a static
# binary.
targets=()
deb_arches=()
all_arches=()
while read -r -a _row; do
  [ ${#_row[@]} -gt 0 ] && [ "${_row[0]:0:1}" != "#" ] || continue
  [ ${#_row[@]} -eq ${#targets_columns[@]} ] ||
    { echo "targets.txt: ${#_row[@]} columns, not ${#targets_columns[@]}: ${_row[*]}" >&2; return 1; }
  for _i in "${!targets_columns[@]}"; do
    target_column[${_row[0]}:${targets_columns[$_i]}]=${_row[$_i]}
  done
  all_arches+=("${_row[0]}")
  [ "${target_column[${_row[0]}:deb]}" = - ] || {
    targets+=("${_row[0]} ${target_column[${_row[0]}:triplet]} ${target_column[${_row[0]}:deb]} ${target_column[${_row[0]}:rpm]}")
    deb_arches+=("${_row[0]}")
  }
done < "$targets_folder/targets.txt"
guest_releases=()
while read -r -a _row; do
  [ ${#_row[@]} -gt 1 ] || continue
  case "${_row[0]}" in
    release) release_number[${_row[1]}]=${_row[2]} release_llvm[${_row[1]}]=${_row[3]}
      release_gcc[${_row[1]}]=${_row[4]} release_linux[${_row[1]}]=${_row[5]} ;;
    packaging) packaging_release=${_row[1]} ;;
    containers) containers_release=${_row[1]} ;;
    distributions) distributions_release=${_row[1]} ;;
    host) host_release=${_row[1]} ;;
    guests) guest_releases=("${_row[@]:1}") ;;
  esac
done < <(grep -v '^#' "$targets_folder/releases.txt")
unset _row _i

# The value of COLUMN (a name of targets_columns) for ARCH; fails for an architecture of no line.
target_field() {
  [ -n "${target_column[$1:$2]+set}" ] || return 1
  echo "${target_column[$1:$2]}"
}

# The same where it is not -, and fails where it is.
target_named() {
  local value
  value=$(target_field "$1" "$2") && [ "$value" != - ] && echo "$value"
}

# Every architecture that the release has a static binary of.
static_arches() {
  printf '%s\n' "${all_arches[@]}"
}

# The architectures whose static binary the image holds: those that OCI names (it has no name
# for 32-bit PowerPC).
image_arches() {
  local arch
  for arch in "${all_arches[@]}"; do
    [ "${target_column[$arch:oci]}" = - ] || echo "$arch"
  done
}

# The architectures whose static binary embeds musl and LLVM's runtimes, built from source packages
# (musl_runtime.sh).
musl_targets=()
for _arch in "${all_arches[@]}"; do
  [ "${target_column[$_arch:runtime]%%:*}" != musl ] || musl_targets+=("$_arch")
done
unset _arch

# Whether ARCH's static binary embeds a musl runtime.
is_musl() {
  [[ " ${musl_targets[*]} " == *" $1 "* ]]
}

# The flags of clang for a build of ARCH against a musl runtime, beside --target: its CPU
# baseline, and soft float where the float column says so.
musl_flags() {
  local cpu flags=()
  cpu=$(target_field "$1" cpu) || return 1
  [ "$cpu" = - ] || flags+=("-march=$cpu")
  if [ "$(target_field "$1" float)" = soft ]; then
    flags+=(-msoft-float)
  fi
  # 32-bit PowerPC's soft-float binary serves the Book E cores (e500, 464). There clang tells the
  # preprocessor nothing of soft float, and musl and libunwind would save and restore
  # floating-point registers (GCC defines __NO_FPRS__ there); and every barrier is msync, since
  # the e500 takes lwsync, clang's barrier of a generic PowerPC, for an illegal instruction.
  [[ "$(target_field "$1" musl)" != powerpc-* ]] || [ "$(target_field "$1" float)" != soft ] ||
    flags+=(-D__NO_FPRS__ -Xclang -target-feature -Xclang +msync)
  echo "${flags[*]}"
}

# What ARCH's static binary embeds (glibc or musl), and the release it comes from.
runtime_kind() {
  local runtime
  runtime=$(target_field "$1" runtime) && echo "${runtime%%:*}"
}
runtime_release() {
  local runtime
  runtime=$(target_field "$1" runtime) && echo "${runtime#*:}"
}

# The LLVM version of RELEASE's clang, and the number of RELEASE; fail for a release of no line.
llvm_version() {
  [ -n "${release_llvm[$1]:-}" ] && echo "${release_llvm[$1]}"
}
release_number() {
  [ -n "${release_number[$1]:-}" ] && echo "${release_number[$1]}"
}
# The version of RELEASE's default GCC, and that of its linux-source package.
gcc_version() {
  [ -n "${release_gcc[$1]:-}" ] && echo "${release_gcc[$1]}"
}
linux_version() {
  [ -n "${release_linux[$1]:-}" ] && echo "${release_linux[$1]}"
}

# The platform of ARCH's image as container runtimes name it: architecture, then the variant if
# it has one.
image_platform() {
  local oci
  oci=$(target_named "$1" oci) && echo "${oci/\// }"
}

# Reads an image's top manifest (JSON) on standard input and prints, for each manifest of an
# index, its digest and its platform written os/architecture[/variant], a line each; nothing for
# a manifest of one image.
index_platforms() {
  python3 -c '
import json, sys
for m in json.load(sys.stdin).get("manifests", []):
    p = m["platform"]
    print(m["digest"], "/".join(filter(None, [p["os"], p["architecture"], p.get("variant")])))'
}

# The architecture whose image has the platform PLATFORM, written os/architecture[/variant] as
# the index gives it; fails for one of no architecture.
platform_arch() {
  local arch
  for arch in "${all_arches[@]}"; do
    [ "linux/${target_column[$arch:oci]}" = "$1" ] && { echo "$arch"; return 0; }
  done
  return 1
}

# The preset, and so build-PRESET the folder, of ARCH's static binary.
static_preset() {
  target_field "$1" preset
}

# The GNU triplet of ARCH; fails for an architecture that Debian does not have.
target_triplet() {
  target_named "$1" triplet
}

# The release of ARCH's .deb; fails for an architecture that has no .deb.
target_release() {
  target_named "$1" deb
}

# The name in pacman of ARCH, for the architectures that the Arch family runs (Arch Linux, Arch
# Linux ARM, Arch Linux 32 and the RISC-V port); fails for the others.
pacman_arch() {
  target_named "$1" pacman
}

# The releases whose build roots the release uses, each once: the .debs', the static runtimes'
# and the packaging release, in the order of the table.
target_releases() {
  local arch
  {
    for arch in "${all_arches[@]}"; do
      echo "${target_column[$arch:deb]}"
      echo "${target_column[$arch:runtime]#*:}"
    done
    echo "$packaging_release"
  } | grep -vx -- - | awk '!seen[$0]++'
}
