# The report on each architecture's own Debian kernel, and on the other releases' amd64 and arm64
# kernels, each booted under QEMU with that architecture's static build. (amd64 on bookworm is the
# test stage's kernel_link_kinds_test.)
guests=(
  "arm64 bookworm" "armhf bookworm" "i386 bookworm" "s390x bookworm"
  "amd64 bullseye" "amd64 trixie" "arm64 bullseye" "arm64 trixie"
)
for guest in "${guests[@]}"; do
  read -r arch release <<< "$guest"
  binary=build-static-$arch/ifreport
  [ "$arch" = amd64 ] && binary=build-static/ifreport
  start=$(date +%s)
  bash tests/e2e/kernel/run_guest.sh --arch "$arch" --release "$release" "$binary"
  echo "$arch $release: $(($(date +%s) - start)) s"
done
