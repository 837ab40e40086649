# Sourced by the release script and by CI: every architecture the project builds for, as its
# Debian architecture, its GNU triplet, and whether it gets a .deb (riscv64 is not a bookworm
# release architecture, so there is no runtime of its own to depend on). A new target also needs
# its toolchain file in cmake/toolchains/ and its presets.
targets=(
  "amd64 x86_64-linux-gnu deb"
  "arm64 aarch64-linux-gnu deb"
  "armhf arm-linux-gnueabihf deb"
  "i386 i686-linux-gnu deb"
  "s390x s390x-linux-gnu deb"
  "ppc64el powerpc64le-linux-gnu deb"
  "riscv64 riscv64-linux-gnu -"
)
