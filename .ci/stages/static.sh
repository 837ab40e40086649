# The static binary: alone in a chroot, the same report as the dynamic build.
cmake --workflow --preset static > /dev/null
if readelf -l build-static/ifreport | grep -q INTERP; then
  echo "the static binary asks for a program interpreter"; exit 1
fi
readelf -d build-static/ifreport | grep -q 'There is no dynamic section' ||
  { echo "the static binary has a dynamic section"; exit 1; }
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
' _ "$jail"
rm -rf "$jail"
echo "static: $(stat -c %s build-static/ifreport) bytes, no interpreter, same $(wc -l < build/static.txt) lines"
