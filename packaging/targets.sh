# Sourced by the release script, the guest and runtime fetchers and CI: every architecture the
# project builds for, as its Debian architecture, its GNU triplet, and the Debian release it is
# built for: the release whose C and C++ runtime its .deb depends on and whose busybox and
# iproute2 its kernel guests use. riscv64 is a release architecture from trixie on, so it is built
# for trixie. A new target also needs its toolchain file in cmake/toolchains/ and its presets.
targets=(
  "amd64 x86_64-linux-gnu bookworm"
  "arm64 aarch64-linux-gnu bookworm"
  "armhf arm-linux-gnueabihf bookworm"
  "armel arm-linux-gnueabi bookworm"
  "i386 i686-linux-gnu bookworm"
  "s390x s390x-linux-gnu bookworm"
  "ppc64el powerpc64le-linux-gnu bookworm"
  "mipsel mipsel-linux-gnu bookworm"
  "mips64el mips64el-linux-gnuabi64 bookworm"
  "riscv64 riscv64-linux-gnu trixie"
)

# The release that ARCH is built for; fails for an architecture that is not a target.
target_release() {
  local target arch triplet release
  for target in "${targets[@]}"; do
    read -r arch triplet release <<< "$target"
    [ "$arch" = "$1" ] && { echo "$release"; return 0; }
  done
  return 1
}
