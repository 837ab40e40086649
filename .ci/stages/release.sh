# The release, built twice and compared: each architecture's static binary, .deb and RPM, the image.
# The second build is of another clone at another path, under umask 002, another time zone and
# locale, and starts a minute after the first; the two run side by side. The first also writes
# the signed repositories (CI's throw-away key), which the repos stage installs from; the second
# writes none. Their SHA256SUMS must be the same; any file that differs is shown by
# diffoscope.
first_log=$(mktemp)
GNUPGHOME=$ci_gnupg_home IFREPORT_SIGNING_KEY=$(ci_signing_key) packaging/release.sh dist \
  > "$first_log" 2>&1 &
first=$!
top=$(mktemp -d)
elsewhere=$top/another/path/to/ifreport
git clone -q "$PWD" "$elsewhere"
sleep 60
(
  cd "$elsewhere"
  umask 002
  TZ=ABC+11 LC_ALL=C.UTF-8 packaging/release.sh dist
) > "$elsewhere.log" 2>&1 || { cat "$elsewhere.log"; echo "the second release build failed"; exit 1; }
wait "$first" || { cat "$first_log"; echo "the release build failed"; exit 1; }
cat "$first_log"
(cd dist && sha256sum --quiet -c SHA256SUMS)
if ! cmp -s dist/SHA256SUMS "$elsewhere/dist/SHA256SUMS"; then
  diff dist/SHA256SUMS "$elsewhere/dist/SHA256SUMS" || true
  while read -r _ file; do
    cmp -s "dist/$file" "$elsewhere/dist/$file" ||
      diffoscope --text - "dist/$file" "$elsewhere/dist/$file" | head -n 200 || true
  done < dist/SHA256SUMS
  echo "the two release builds differ"
  exit 1
fi
echo "both release builds give the same bytes:"
cat dist/SHA256SUMS
# One static binary, one .deb, one RPM and one image platform for every target.
binaries=$(grep -c ' ifreport-[a-z0-9]*$' dist/SHA256SUMS)
debs=$(grep -c ' ifreport_.*\.deb$' dist/SHA256SUMS)
rpms=$(grep -c ' ifreport-.*\.rpm$' dist/SHA256SUMS)
index_digest() {
  tar -xOf "$1" ./index.json | python3 -c 'import json, sys; print(json.load(sys.stdin)["manifests"][0]["digest"])'
}
index=$(index_digest dist/ifreport-oci.tar)
platforms=$(tar -xOf dist/ifreport-oci.tar "./blobs/${index/://}" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)["manifests"]))')
for count in "$binaries" "$debs" "$rpms" "$platforms"; do
  [ "$count" -eq ${#targets[@]} ] || { echo "the release holds $binaries static binaries, $debs .debs," \
    "$rpms RPMs and $platforms image platforms, not ${#targets[@]} each"; exit 1; }
done
echo "${#targets[@]} static binaries, .debs and RPMs, an image index of ${#targets[@]} platforms:" \
  "$index (first build), $(index_digest "$elsewhere/dist/ifreport-oci.tar") (second build)"

declare -A machine=([amd64]=X86-64 [arm64]=AArch64 [armhf]=ARM [armel]=ARM [i386]=80386
  [s390x]="S/390" [ppc64el]=PowerPC64 [mipsel]=MIPS [mips64el]=MIPS [riscv64]=RISC-V)
for arch in "${!machine[@]}"; do
  binary=dist/ifreport-$arch
  readelf -h "$binary" | grep -q "Machine: *.*${machine[$arch]}" ||
    { echo "$binary is not built for $arch"; exit 1; }
  ! readelf -l "$binary" | grep -q INTERP || { echo "$binary is not static"; exit 1; }
  ! readelf -S "$binary" | grep -q '\.symtab' || { echo "$binary is not stripped"; exit 1; }
  echo "$arch: static binary, $(stat -c %s "$binary") bytes"
done
for arch in "${deb_targets[@]}"; do
  for deb in dist/ifreport_*_"$arch".deb "$elsewhere"/dist/ifreport_*_"$arch".deb; do
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || { echo "$deb: wrong Architecture"; exit 1; }
    depends=$(dpkg-deb -f "$deb" Depends)
    case "$depends" in *libc6*libstdc++6* | *libstdc++6*libc6*) ;; *)
      echo "$deb: Depends lacks the C or C++ runtime: $depends"; exit 1 ;;
    esac
    lintian --fail-on error,warning "$deb" 2> /dev/null
  done
  echo "$arch: $(basename "$deb"), $(stat -c %s "$deb") bytes, Depends: $depends; lintian clean, both builds"
done
# Each RPM: its architecture, no requirement but rpm's own features, the stripped static binary
# and the files around it; rpmlint has nothing to say of any of them.
rpm_files='/usr/bin/ifreport
/usr/share/doc/ifreport
/usr/share/doc/ifreport/README.md
/usr/share/licenses/ifreport
/usr/share/licenses/ifreport/LICENSE
/usr/share/licenses/ifreport/NOTICES
/usr/share/man/man8/ifreport.8.gz'
for target in "${targets[@]}"; do
  read -r arch _ _ rpm_arch <<< "$target"
  rpm=$(ls dist/ifreport-*-1."$rpm_arch".rpm)
  [ "$(rpm -qp --qf '%{ARCH}' "$rpm")" = "$rpm_arch" ] || { echo "$rpm: wrong architecture"; exit 1; }
  requires=$(rpm -qpR "$rpm" | grep -v '^rpmlib(' || true)
  [ -z "$requires" ] || { echo "$rpm requires $requires"; exit 1; }
  [ "$(rpm -qpl "$rpm")" = "$rpm_files" ] || { echo "$rpm holds:"; rpm -qpl "$rpm"; exit 1; }
  rpm2cpio "$rpm" | cpio --quiet -i --to-stdout ./usr/bin/ifreport | cmp -s - "dist/ifreport-$arch" ||
    { echo "$rpm does not hold dist/ifreport-$arch"; exit 1; }
  rpm2cpio "$rpm" | cpio --quiet -i --to-stdout ./usr/share/licenses/ifreport/NOTICES |
    cmp -s - "dist/ifreport-$arch.notices.txt" ||
    { echo "$rpm does not hold dist/ifreport-$arch.notices.txt"; exit 1; }
  echo "$arch: $(basename "$rpm"), $(stat -c %s "$rpm") bytes, requires only rpmlib features"
done
rpmlint -c packaging/artefacts/rpm/rpmlint.toml dist/*.rpm | tee "$top/rpmlint.txt"
grep -q "^ *${#targets[@]} packages and 0 specfiles checked; 0 errors, 0 warnings" "$top/rpmlint.txt" ||
  { echo "rpmlint: not clean"; exit 1; }
bash tests/e2e/image/run_image.sh dist/ifreport-oci.tar build-static/ifreport
bash tests/e2e/image/run_docker.sh dist/ifreport-oci.tar build-static/ifreport dist/ifreport-amd64
rm -rf "$top"
