# Sourced by the release script, the guest and runtime fetchers and CI: every architecture the
# project builds for, as its Debian architecture, its GNU triplet, the Debian release it is
# built for (the release whose C and C++ runtime its .deb depends on and whose busybox and
# iproute2 its kernel guests use) and its name in RPM. riscv64 is a release architecture from
# trixie on, so it is built for trixie. A new target also needs its toolchain file in
# cmake/toolchains/ and its presets.
targets=(
  "amd64 x86_64-linux-gnu bookworm x86_64"
  "arm64 aarch64-linux-gnu bookworm aarch64"
  "armhf arm-linux-gnueabihf bookworm armv7hl"
  "armel arm-linux-gnueabi bookworm armv5tel"
  "i386 i686-linux-gnu bookworm i686"
  "s390x s390x-linux-gnu bookworm s390x"
  "ppc64el powerpc64le-linux-gnu bookworm ppc64le"
  "mipsel mipsel-linux-gnu bookworm mipsel"
  "mips64el mips64el-linux-gnuabi64 bookworm mips64el"
  "riscv64 riscv64-linux-gnu trixie riscv64"
)

# The router architectures, whose static binaries are soft float, for MIPS kernels without the
# FPU emulator: linked against musl and LLVM's runtimes, which
# packaging/environment/softfloat_runtime.sh builds from the packaging release's source packages.
# mips (big-endian) has only that binary, as Debian has no such architecture; mipsel is a target
# above as well, whose .deb stays Debian's hard-float ABI.
softfloat_targets=(mips mipsel)

# Every architecture that the release has a static binary of: the targets', then the routers'.
static_arches() {
  local target arch
  for target in "${targets[@]}"; do
    read -r arch _ <<< "$target"
    echo "$arch"
  done
  for arch in "${softfloat_targets[@]}"; do
    target_triplet "$arch" > /dev/null || echo "$arch"
  done
}

# Whether ARCH's static binary is soft float.
is_softfloat() {
  [[ " ${softfloat_targets[*]} " == *" $1 "* ]]
}

# The platform of ARCH's image as container runtimes name it: architecture, then the variant if
# it has one.
image_platform() {
  case "$1" in
    arm64) echo "arm64 v8" ;;
    armhf) echo "arm v7" ;;
    armel) echo "arm v5" ;;
    i386) echo 386 ;;
    ppc64el) echo ppc64le ;;
    mipsel) echo mipsle ;;
    mips64el) echo mips64le ;;
    *) echo "$1" ;;
  esac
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
  local arch goarch variant
  for arch in $(static_arches); do
    read -r goarch variant <<< "$(image_platform "$arch")"
    [ "linux/$goarch${variant:+/$variant}" = "$1" ] && { echo "$arch"; return 0; }
  done
  return 1
}

# The preset, and so build-PRESET the folder, of ARCH's static binary.
static_preset() {
  case "$1" in
    amd64) echo static ;;
    mipsel) echo static-mipsel-softfloat ;;
    *) echo "static-$1" ;;
  esac
}

# The GNU triplet of ARCH; fails for an architecture that is not a target.
target_triplet() {
  local target arch triplet
  for target in "${targets[@]}"; do
    read -r arch triplet _ <<< "$target"
    [ "$arch" = "$1" ] && { echo "$triplet"; return 0; }
  done
  return 1
}

# The release that ARCH is built for; fails for an architecture that is not a target.
target_release() {
  local target arch triplet release
  for target in "${targets[@]}"; do
    read -r arch triplet release _ <<< "$target"
    [ "$arch" = "$1" ] && { echo "$release"; return 0; }
  done
  return 1
}

# The name in pacman of ARCH, for the architectures that the Arch family runs (Arch Linux, Arch
# Linux ARM, Arch Linux 32 and the RISC-V port); fails for the others.
pacman_arch() {
  case "$1" in
    amd64) echo x86_64 ;;
    arm64) echo aarch64 ;;
    armhf) echo armv7h ;;
    i386) echo i686 ;;
    riscv64) echo riscv64 ;;
    *) return 1 ;;
  esac
}

# The release whose build root makes the packages, the image and the SBOMs of every target.
packaging_release=bookworm

# The releases that the targets are built for, each once, in the order of the targets.
target_releases() {
  local target release
  for target in "${targets[@]}"; do
    read -r _ _ release _ <<< "$target"
    echo "$release"
  done | awk '!seen[$0]++'
}
