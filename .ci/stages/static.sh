# The static binary: alone in a chroot, the same report as the dynamic build.
# As the release builds it: in the build root of its runtime's release, against that runtime.
packaging/environment/static_build.sh amd64 > /dev/null
# amd64's glibc starts a static PIE: its dynamic section serves only its own relocation.
if readelf -l build-static/ifreport | grep INTERP > /dev/null; then
  echo "the static binary asks for a program interpreter"; exit 1
fi
readelf -h build-static/ifreport | grep 'Type: *DYN' > /dev/null ||
  { echo "the static binary is not position-independent"; exit 1; }
if readelf -d build-static/ifreport | grep '(NEEDED)' > /dev/null; then
  echo "the static binary needs shared libraries"; exit 1
fi
jail=$(mktemp -d)
cp build-static/ifreport "$jail/ifreport"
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
echo "static: $(stat -c %s build-static/ifreport) bytes, a static PIE, no interpreter, same $(wc -l < build/static.txt) lines"
