# Routers: the soft-float MIPS static binaries (mips, mipsel and mips64el) against musl and LLVM's runtimes built from their release's sources, with no floating-point instruction; the little-endian ones' reports equal to the native build's; the 32-bit ones exact on every link kind on Malta kernels without floating-point support, where the hard-float build dies.
# They are the release's binaries, whose ELF properties (soft float, no floating-point
# instruction, static, stack RW) the release stage checks for every target. The big-endian binary
# runs only on the router kernels below: user-mode QEMU does not translate netlink between byte
# orders. mips64el's is exact on its Debian kernel in the kernels stage.
for arch in "${softfloat_targets[@]}"; do
  binary=dist/ifreport-$arch
  # The release built it against this runtime, in this folder.
  echo "$arch: $(stat -c %s "$binary") bytes stripped, with its runtime" \
    "($(sed -nE 's/^ ([^ ]+) \(= ([^)]+)\),?$/\1 \2/p' "$(cat "build-$(static_preset "$arch")/sysroot")/sources" |
      paste -s -d , | sed 's/,/, /g'), $(runtime_release "$arch"))"
  if [ "$(target_field "$arch" order)" = little ]; then
    unshare -n bash -ec "$sample_links"'
./build/ifreport > build/native-routers.txt
"$2" "$1" > build/softfloat-routers.txt
cmp build/native-routers.txt build/softfloat-routers.txt
' _ "$binary" "qemu-$arch-static"
    echo "$arch, soft float: the report of $(grep -c '^Looking at iface: ' build/softfloat-routers.txt) links equals the native build's"
  fi
done
# The hard-float witness: mipsel's glibc build, of its .deb's release.
packaging/environment/static_build.sh mipsel static-mipsel > build-static-mipsel.log 2>&1 ||
  { tail -n 40 build-static-mipsel.log; echo "mipsel: the hard-float static build failed"; exit 1; }
# The check itself sees the hard-float build's instructions.
# sed reads the whole list: head would stop early, and the SIGPIPE would fail the assignment.
hard=$(bash tests/e2e/routers/floating_point.sh build-static-mipsel/ifreport | sed -n 1p)
[ "$hard" -gt 0 ] || { echo "no floating-point instruction found in the hard-float mipsel build"; exit 1; }
echo "mipsel, hard float (Debian's glibc): $hard floating-point instructions"
# On router kernels: big-endian Malta kernels with and without floating-point support, a
# little-endian one without (router_kernel.sh builds them once), each with every link kind built
# in. The kernel guests' own script makes one link of every kind with BusyBox and ip built soft
# float from the release's sources (router_userland.sh), and each soft-float binary's report must
# be exact. Without floating-point support the hard-float build, as the only program, dies of
# SIGILL before it reports anything.
declare -A kernel=() userland=()
for build in "big fp" "big nofp" "little nofp"; do
  start=$(date +%s)
  kernel[$build]=$(bash tests/e2e/routers/router_kernel.sh $build)
  echo "router kernel, $build: $(($(date +%s) - start)) s"
done
for arch in mips mipsel; do
  start=$(date +%s)
  userland[$arch]=$(bash tests/e2e/routers/router_userland.sh "$arch")
  echo "router userland, $arch: BusyBox and ip, $(($(date +%s) - start)) s"
done
guest() {
  local start status=0
  start=$(date +%s)
  bash tests/e2e/routers/run_router_guest.sh "$@" || status=$?
  echo "  in $(($(date +%s) - start)) s"
  return "$status"
}
links=tests/e2e/routers/router_links_report.txt
guest --links "${userland[mips]}" big "${kernel[big fp]}" dist/ifreport-mips "$links"
guest --links "${userland[mips]}" big "${kernel[big nofp]}" dist/ifreport-mips "$links"
guest --links "${userland[mipsel]}" little "${kernel[little nofp]}" dist/ifreport-mipsel "$links"
guest little "${kernel[little nofp]}" build-static-mipsel/ifreport 4
