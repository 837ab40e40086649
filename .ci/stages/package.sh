# The Debian package: lintian, hardening, install and removal.
# Under umask 002, as for a user with a group of their own, whose folders would otherwise be 0775.
(umask 002 && cmake --workflow --preset package > /dev/null)
deb=$(ls build/ifreport_*_amd64.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/ifreport ./usr/share/man/man8/ifreport.8.gz ./usr/share/doc/ifreport/copyright \
  ./usr/share/doc/ifreport/changelog.gz; do
  grep -q " $f\$" <<< "$contents" || { echo "package lacks $f"; exit 1; }
done
dpkg-deb -f "$deb" Package Version Architecture Section Depends
lintian --fail-on error,warning "$deb" 2> /dev/null
echo "lintian: no error, no warning"

unpacked=$(mktemp -d)
dpkg-deb -x "$deb" "$unpacked"
report=$(hardening-check "$unpacked/usr/bin/ifreport" || true)
rm -rf "$unpacked"
echo "$report"
# "Stack clash protection: unknown" only means no frame was large enough to need probes. The
# fortify line can only say yes when some copy has a destination of known size; the report copies
# into heap buffers only, so there it also takes "no, only unprotected functions found" provided
# every source was compiled with fortification.
fortify_on=$(grep -c '_FORTIFY_SOURCE=2' build/compile_commands.json || true)
sources=$(grep -c '"file":' build/compile_commands.json)
while IFS= read -r line; do
  case "$line" in
    *": yes"* | " Stack clash protection: unknown"*) ;;
    " Fortify Source functions: no, only unprotected functions found!")
      [ "$fortify_on" -eq "$sources" ] ||
        { echo "only $fortify_on of $sources sources compiled with _FORTIFY_SOURCE=2"; exit 1; } ;;
    *) echo "hardening-check: $line"; exit 1 ;;
  esac
done < <(tail -n +2 <<< "$report")

dpkg-query -W ifreport > /dev/null 2>&1 && dpkg --purge ifreport > /dev/null
dpkg -i "$deb" > /dev/null
[ "$(command -v ifreport)" = /usr/bin/ifreport ] || { echo "ifreport is not on PATH"; exit 1; }
unshare -n sh -ec 'ip link set lo up; ifreport > build/installed.txt; ./build/ifreport > build/built.txt'
cmp build/installed.txt build/built.txt
dpkg --purge ifreport > /dev/null
while read -r _ _ _ _ _ _ path; do
  case "$path" in */) ;; *) [ ! -e "${path#.}" ] || { echo "left behind: ${path#.}"; exit 1; } ;; esac
done <<< "$contents"
echo "package: installs, runs the same report and is removed without a trace"
