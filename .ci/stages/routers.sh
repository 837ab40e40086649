# Routers: the static binaries against musl and LLVM's runtimes built from their release's sources (the MIPS ones, PowerPC's and armel soft float, with no floating-point instruction; s390x); the little-endian ones' reports equal to the native build's on their oldest CPU; the MIPS and PowerPC ones exact on every link kind on router kernels with and without floating-point support, where the hard-float build dies.
# They are the release's binaries, whose ELF properties (soft float, no floating-point
# instruction, no instruction beyond the baseline, static PIE, stack RW) the release stage checks
# for every target. The big-endian binaries run only on kernels: user-mode QEMU does not
# translate netlink between byte orders. mips64el's, armel's and s390x's are exact on their
# Debian kernels in the kernels stage.
for arch in "${musl_targets[@]}"; do
  binary=dist/ifreport-$arch
  # The release built it against this runtime, in this folder.
  echo "$arch: $(stat -c %s "$binary") bytes stripped, with its runtime" \
    "($(python3 -B packaging/artefacts/buildinfo.py sources "$(cat "build-$(static_preset "$arch")/sysroot")/sources" | cut -d ' ' -f 1,2 |
      paste -s -d , | sed 's/,/, /g'), $(runtime_release "$arch"))"
  if [ "$(target_field "$arch" order)" = little ]; then
    # User-mode QEMU is named after the GNU triplet's CPU (arm for armel), on the oldest CPU that
    # the binary is built for where the table names one.
    qemu=(qemu-$(target_triplet "$arch" | cut -d - -f 1)-static)
    cpu=$(target_named "$arch" guest) && qemu+=(-cpu "$cpu")
    unshare -n bash -ec "$sample_links"'
./build/ifreport > build/native-routers.txt
"${@:2}" "$1" > build/musl-routers.txt
cmp build/native-routers.txt build/musl-routers.txt
' _ "$binary" "${qemu[@]}"
    echo "$arch, $(target_field "$arch" float) float: the report of $(grep -c '^Looking at iface: ' build/musl-routers.txt) links equals the native build's${cpu:+ on $cpu}"
  fi
done
# The benchmark's comparison of release 1 with release 2 (doc/benchmark.md), at ten interfaces,
# with the release's release 1 binary on the release 1 CPU: its report must equal the floor's.
/usr/bin/python3 bench/compare_ip.py --no-wait --sizes 10 --runs 5 \
  --emulator "qemu-mipsel-static -cpu $(target_named mipsel guest)" --binary dist/ifreport-mipsel \
  --floor build/ifreport_floor | tail -n 3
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
# The same binary is of Debian's baseline, MIPS32 release 2: the count of the instructions that
# release 1 lacks, which finds none in the release's binaries, finds them there, and on the
# release 1 CPU that the static binary runs on, it dies of SIGILL (132 from the shell).
beyond=$(bash tests/e2e/routers/baseline_instructions.sh mipsel "$binary" | sed -n 1p)
[ "$beyond" -gt 0 ] || { echo "no instruction beyond release 1 found in the mipsel .deb's binary"; exit 1; }
mkdir "$witness/root"
for runtime in "$deb_runtime"/*/; do
  cp -a "$runtime/." "$witness/root/"
done
release1_cpu=$(target_named mipsel guest)
status=0
bash -c '"$@"; exit $?' _ qemu-mipsel-static -cpu "$release1_cpu" -L "$witness/root" "$binary" > /dev/null 2>&1 || status=$?
[ "$status" -eq 132 ] || { echo "the mipsel .deb's binary on $release1_cpu exited with $status, not of SIGILL"; exit 1; }
echo "mipsel, release 2: $beyond instructions beyond release 1 in the .deb's binary, which dies of SIGILL on $release1_cpu"
# On router kernels (router_kernel.sh builds them once), each with every link kind built in:
# Malta kernels of MIPS32 release 1, big-endian with and without floating-point support and
# little-endian without, big-endian MIPS64 ones with and without, and PowerPC e500 ones with and
# without its FPU emulator and SPE. The kernel guests' own script makes one link of every kind
# with BusyBox and ip built soft float from the release's sources against the release's runtime
# (router_userland.sh), and each soft-float binary's report must be exact, on the oldest CPU that
# the table names for it. Without floating-point support the hard-float .deb's binary, as the
# only program with its runtime, dies of SIGILL before it reports anything, on a CPU with an FPU
# (24Kf): there the kernel alone refuses it.
# .ci/run builds the kernels ahead, beside the stages before this one; a kernel that it has not
# finished is built or waited for here.
declare -A kernel=() userland=()
for build in "${router_kernels[@]}"; do
  start=$(date +%s)
  kernel[$build]=$(bash tests/e2e/routers/router_kernel.sh $build)
  echo "router kernel, $build: $(($(date +%s) - start)) s"
done
guest() {
  local start status=0
  start=$(date +%s)
  bash tests/e2e/routers/run_router_guest.sh "$@" || status=$?
  echo "  in $(($(date +%s) - start)) s"
  return "$status"
}
links=tests/e2e/routers/router_links_report.txt
for build in "${router_kernels[@]}"; do
  read -r arch _ <<< "$build"
  if [ -z "${userland[$arch]:-}" ]; then
    start=$(date +%s)
    userland[$arch]=$(bash tests/e2e/routers/router_userland.sh "$arch" "$(cat "build-$(static_preset "$arch")/sysroot")")
    echo "router userland, $arch: BusyBox and ip, $(($(date +%s) - start)) s"
  fi
  guest --links "${userland[$arch]}" "$arch" "${kernel[$build]}" "dist/ifreport-$arch" "$links"
done
guest $(printf -- '--runtime %s ' "$deb_runtime"/*/) --cpu 24Kf mipsel "${kernel[mipsel nofp]}" "$binary" 4
rm -rf "$witness"

# The keys of the cached runtime, router userland and router kernel: each moves with each of its
# inputs, and with nothing else.
bash tests/e2e/cache/check_keys.sh
