# Routers: the soft-float MIPS static binaries (big-endian mips, mipsel) against musl and LLVM's runtimes built from the release's source packages, with no floating-point instruction; the mipsel one's report equal to the native build's; both exact on every link kind on Malta kernels without floating-point support, where the hard-float build dies.
# Their runtime is built once per set of inputs and kept in IFREPORT_CACHE. The big-endian binary
# runs only on the router kernels below: user-mode QEMU does not translate netlink between byte
# orders.
declare -A preset=([mips]=static-mips [mipsel]=static-mipsel-softfloat)
declare -A byte_order=([mips]=big [mipsel]=little)
for arch in mips mipsel; do
  start=$(date +%s)
  cmake --workflow --preset "${preset[$arch]}" > "build-${preset[$arch]}.log" 2>&1 ||
    { tail -n 40 "build-${preset[$arch]}.log"; echo "$arch: the soft-float build failed"; exit 1; }
  binary=build-${preset[$arch]}/ifreport
  readelf -h "$binary" | grep "Machine: *MIPS R3000" > /dev/null && readelf -h "$binary" | grep "Data: .*${byte_order[$arch]} endian" > /dev/null ||
    { readelf -h "$binary"; echo "$binary is not ${byte_order[$arch]}-endian MIPS"; exit 1; }
  readelf -A "$binary" | grep "FP ABI: *Soft float" > /dev/null || { readelf -A "$binary"; echo "$binary is not soft float"; exit 1; }
  readelf -h "$binary" | grep 'Type: *EXEC ' > /dev/null || { echo "$binary is not a position-dependent executable"; exit 1; }
  ! readelf -l "$binary" | grep INTERP > /dev/null && ! readelf -d "$binary" | grep '(NEEDED)' > /dev/null ||
    { echo "$binary is not static"; exit 1; }
  readelf -lW "$binary" | grep '^ *GNU_STACK .* RW ' > /dev/null || { echo "$binary has an executable stack"; exit 1; }
  bash tests/e2e/routers/floating_point.sh "$binary" > "build-${preset[$arch]}/floating-point.txt"
  [ "$(head -n 1 "build-${preset[$arch]}/floating-point.txt")" -eq 0 ] ||
    { cat "build-${preset[$arch]}/floating-point.txt"; echo "$binary holds floating-point instructions"; exit 1; }
  llvm-strip-14 -o "build-${preset[$arch]}/ifreport.stripped" "$binary"
  echo "$arch: soft float, no floating-point instruction, static, stack RW;" \
    "$(stat -c %s "build-${preset[$arch]}/ifreport.stripped") bytes stripped; $(($(date +%s) - start)) s" \
    "with its runtime ($(sed -nE 's/^ ([^ ]+) \(= ([^)]+)\),?$/\1 \2/p' "$(cat "build-${preset[$arch]}/sysroot")/sources" |
      paste -s -d , | sed 's/,/, /g'))"
done
# The check itself sees the hard-float build's instructions (the cross stage's static mipsel).
# sed reads the whole list: head would stop early, and the SIGPIPE would fail the assignment.
hard=$(bash tests/e2e/routers/floating_point.sh build-static-mipsel/ifreport | sed -n 1p)
[ "$hard" -gt 0 ] || { echo "no floating-point instruction found in the hard-float mipsel build"; exit 1; }
echo "mipsel, hard float (Debian's glibc): $hard floating-point instructions"
unshare -n bash -ec "$sample_links"'
./build/ifreport > build/native-routers.txt
qemu-mipsel-static "$1" > build/mipsel-softfloat.txt
cmp build/native-routers.txt build/mipsel-softfloat.txt
' _ "build-${preset[mipsel]}/ifreport"
echo "mipsel, soft float: the report of $(grep -c '^Looking at iface: ' build/mipsel-softfloat.txt) links equals the native build's"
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
guest --links "${userland[mips]}" big "${kernel[big fp]}" "build-${preset[mips]}/ifreport" "$links"
guest --links "${userland[mips]}" big "${kernel[big nofp]}" "build-${preset[mips]}/ifreport" "$links"
guest --links "${userland[mipsel]}" little "${kernel[little nofp]}" "build-${preset[mipsel]}/ifreport" "$links"
guest little "${kernel[little nofp]}" build-static-mipsel/ifreport 4
