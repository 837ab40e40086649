# The release's amd64 static binary alone in a chroot, and armel's on an ARMv5 CPU: the same report as the dynamic build.
# Its ELF properties (a static PIE, no interpreter, no shared library) are the release stage's
# check of every static binary.
jail=$(mktemp -d)
cp dist/ifreport-amd64 "$jail/ifreport"
unshare -n bash -ec "$sample_links"'
jail=$1
./build/ifreport > build/dynamic.txt
status=0
chroot "$jail" /ifreport > build/static.txt 2> build/static.err || status=$?
[ "$status" -eq 0 ] || { echo "static binary exited with $status"; exit 1; }
[ ! -s build/static.err ] || { echo "static binary wrote on stderr:"; cat build/static.err; exit 1; }
cmp build/dynamic.txt build/static.txt
# With standard output closed and no /dev to reopen it from, every write of the report fails,
# and the run still ends well and silently.
status=0
strace -qq -f -e trace=write -o build/static-closed.trace chroot "$jail" /ifreport >&- \
  2> build/static.err || status=$?
[ "$status" -eq 0 ] || { echo "static binary with stdout closed exited with $status"; exit 1; }
[ ! -s build/static.err ] || { echo "static binary with stdout closed wrote on stderr"; exit 1; }
[ "$(grep -c "write(1, .* = -1 EBADF" build/static-closed.trace)" -eq "$(wc -l < build/static.txt)" ] ||
  { echo "with stdout closed, not every report line failed to be written:"; cat build/static-closed.trace; exit 1; }
' _ "$jail"
rm -rf "$jail"
echo "static: dist/ifreport-amd64, $(stat -c %s dist/ifreport-amd64) bytes, alone in a chroot: the same $(wc -l < build/static.txt) lines"

# A distribution's static build: IFREPORT_STATIC with this machine's own toolchain and no sysroot,
# as the README gives it, the same report as the dynamic build.
rm -rf build-host-static
eval "$(python3 -B tests/e2e/docs/doc_commands.py find README.md 'IFREPORT_STATIC=ON')" > build/host-static.log
grep -F 'compiler' build/host-static.log | sed 's/^-- //'
bash tests/e2e/release/check_static_elf.sh "$(dpkg --print-architecture)" build-host-static/ifreport > /dev/null
unshare -n bash -ec "$sample_links"'
./build/ifreport > build/dynamic.txt
./build-host-static/ifreport > build/host-static.txt
cmp build/dynamic.txt build/host-static.txt
'
echo "static: cmake -DIFREPORT_STATIC=ON with the host's toolchain: $(cat build-host-static/static-kind), the same $(wc -l < build/host-static.txt) lines"

# ARMv5: the armel binary on the ARMv5TEJ CPU that the table of targets names for it (the core of
# the older routers and boards it is built for), the same report. The armhf binary (ARMv7) dies
# there of an illegal instruction, which shows that the CPU is as old as that.
armv5_cpu=$(target_named armel qemu)
unshare -n bash -ec "$sample_links"'
qemu-arm-static -cpu "$1" dist/ifreport-armel > build/armv5.txt
cmp build/dynamic.txt build/armv5.txt
status=0
# A shell of its own reaps it, so that its report of the signal goes with the rest of its output.
bash -c '"'"'qemu-arm-static -cpu "$1" "$2"; exit $?'"'"' _ "$1" dist/ifreport-armhf > /dev/null 2>&1 || status=$?
[ "$status" -eq 132 ] || { echo "the armhf binary on an ARMv5 CPU exited with $status, not of SIGILL"; exit 1; }
' _ "$armv5_cpu"
echo "static: dist/ifreport-armel on an ARMv5 CPU (qemu-arm -cpu $armv5_cpu): the same $(wc -l < build/armv5.txt) lines; ifreport-armhf dies there of SIGILL"
