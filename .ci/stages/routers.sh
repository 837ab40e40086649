# Routers: the static binaries against musl and LLVM's runtimes built from their release's sources (the MIPS ones and armel soft float, with no floating-point instruction; s390x); the little-endian ones' reports equal to the native build's; the 32-bit MIPS ones exact on every link kind on Malta kernels without floating-point support, where the hard-float build dies.
# They are the release's binaries, whose ELF properties (soft float, no floating-point
# instruction, static PIE, stack RW) the release stage checks for every target. The big-endian
# binaries run only on kernels: user-mode QEMU does not translate netlink between byte orders.
# mips64el's, armel's and s390x's are exact on their Debian kernels in the kernels stage.
for arch in "${musl_targets[@]}"; do
  binary=dist/ifreport-$arch
  # The release built it against this runtime, in this folder.
  echo "$arch: $(stat -c %s "$binary") bytes stripped, with its runtime" \
    "($(python3 -B packaging/artefacts/buildinfo.py sources "$(cat "build-$(static_preset "$arch")/sysroot")/sources" | cut -d ' ' -f 1,2 |
      paste -s -d , | sed 's/,/, /g'), $(runtime_release "$arch"))"
  if [ "$(target_field "$arch" order)" = little ]; then
    # User-mode QEMU is named after the GNU triplet's CPU (arm for armel).
    qemu=qemu-$(target_triplet "$arch" | cut -d - -f 1)-static
    unshare -n bash -ec "$sample_links"'
./build/ifreport > build/native-routers.txt
"$2" "$1" > build/musl-routers.txt
cmp build/native-routers.txt build/musl-routers.txt
' _ "$binary" "$qemu"
    echo "$arch, $(target_field "$arch" float) float: the report of $(grep -c '^Looking at iface: ' build/musl-routers.txt) links equals the native build's"
  fi
done
# The hard-float witness: the release's mipsel .deb, its binary with the Debian runtime that it
# depends on and was built against (glibc, libstdc++ and libgcc of its release), as a Debian
# mipsel system runs it. The same count finds their floating-point instructions.
witness=$(mktemp -d)
dpkg-deb -x dist/ifreport_*_mipsel.deb "$witness/deb"
deb_runtime=$(sed -n 's/^IFREPORT_DEB_RUNTIME:[A-Z]*=//p' build-deb-mipsel/CMakeCache.txt)
[ -d "$deb_runtime/libc6" ] || { echo "the mipsel .deb's build names no runtime: '$deb_runtime'"; exit 1; }
# The binary, its interpreter and the libraries it needs, as its runtime holds them.
binary=$witness/deb/usr/bin/ifreport
loaded=("$binary")
for name in $({ readelf -lW "$binary" | sed -n 's|.*Requesting program interpreter: .*/\([^/]*\)\]$|\1|p'
  readelf -dW "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; } | awk '!seen[$0]++'); do
  file=$(find "$deb_runtime" -name "$name" -print -quit)
  [ -n "$file" ] || { echo "the mipsel .deb's runtime lacks $name"; exit 1; }
  loaded+=("$file")
done
hard=0
for file in "${loaded[@]}"; do
  # sed reads the whole list: head would stop early, and the SIGPIPE would fail the assignment.
  hard=$((hard + $(bash tests/e2e/routers/floating_point.sh "$file" | sed -n 1p)))
done
[ "$hard" -gt 0 ] || { echo "no floating-point instruction found in the mipsel .deb's binary and its runtime"; exit 1; }
echo "mipsel, hard float: $hard floating-point instructions in the .deb's binary and the $((${#loaded[@]} - 1)) files it loads with it: $(printf '%s\n' "${loaded[@]:1}" | xargs -n 1 basename | paste -s -d ' ')"
# On router kernels: big-endian Malta kernels with and without floating-point support, a
# little-endian one without (router_kernel.sh builds them once), each with every link kind built
# in. The kernel guests' own script makes one link of every kind with BusyBox and ip built soft
# float from the release's sources against the release's runtime (router_userland.sh), and each
# soft-float binary's report must be exact. Without floating-point support the hard-float .deb's
# binary, as the only program with its runtime, dies of SIGILL before it reports anything.
# .ci/run builds the kernels ahead, beside the stages before this one; a kernel that it has not
# finished is built or waited for here.
declare -A kernel=() userland=()
for build in "${router_kernels[@]}"; do
  start=$(date +%s)
  kernel[$build]=$(bash tests/e2e/routers/router_kernel.sh $build)
  echo "router kernel, $build: $(($(date +%s) - start)) s"
done
for arch in mips mipsel; do
  start=$(date +%s)
  userland[$arch]=$(bash tests/e2e/routers/router_userland.sh "$arch" "$(cat "build-$(static_preset "$arch")/sysroot")")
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
guest $(printf -- '--runtime %s ' "$deb_runtime"/*/) little "${kernel[little nofp]}" "$binary" 4
rm -rf "$witness"

# The keys of the cached runtime, router userland and router kernel: each moves with each of its
# inputs, and with nothing else.
bash tests/e2e/cache/check_keys.sh
