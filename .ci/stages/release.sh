# The commit's release, built as a release is made, of its development version, then signed and checked; the newest recorded release rebuilt as a rebuilder would (packaging/check_rebuild.sh), and its notices' rebuild command followed.
# The build is under umask 002 and another time zone and locale than the second build's, which
# the reproducible stage compares it with; its roots, sysroots and runtimes come from
# IFREPORT_CACHE, each keyed by what goes into it, or are made anew.
version=$(packaging/version.sh)
packaging/check_version.sh
packaging/check_homepage.sh
bash tests/e2e/release/check_facts.sh
top=$(mktemp -d)
# Between releases the release command refuses to record one, before it builds anything.
if [ "$(packaging/version.sh state)" = development ]; then
  if packaging/release.sh --record "$top/refused" > "$top/record.log" 2>&1; then
    echo "release.sh --record recorded a development version"; exit 1
  fi
  grep -q "is a development version" "$top/record.log" && [ ! -e "$top/refused" ] && [ ! -e "releases/$version" ] ||
    { cat "$top/record.log"; echo "release.sh --record was refused for another reason"; exit 1; }
  echo "refused: $(cat "$top/record.log")"
fi
start=$(date +%s)
(umask 002 && TZ=ABC+11 LC_ALL=C.UTF-8 packaging/release.sh dist) > "$top/release.log" 2>&1 ||
  { tail -n 80 "$top/release.log"; echo "the release of $version failed"; exit 1; }
[ ! -e dist/SHA256SUMS.asc ] && [ ! -e dist/repositories ] || { echo "the release signed"; exit 1; }
echo "the release of $version, commit $(python3 -B packaging/artefacts/buildinfo.py field "dist/ifreport-$version.buildinfo" Commit), built in $(($(date +%s) - start)) s, SHA256SUMS:"
cat dist/SHA256SUMS

# Signed with CI's throw-away keys, which the repos, feeds and registry stages check it by.
cosign_key=$(ci_cosign_key)
feed_keys=$(ci_feed_keys)
GNUPGHOME=$ci_gnupg_home IFREPORT_SIGNING_KEY=$(ci_signing_key) IFREPORT_COSIGN_KEY=$cosign_key \
  COSIGN_PASSWORD=$ci_cosign_password IFREPORT_USIGN_KEY=$feed_keys/usign.sec \
  IFREPORT_OPENWRT_APK_KEY=$feed_keys/openwrt-apk.pem IFREPORT_ALPINE_KEY=$feed_keys/alpine.pem \
  packaging/sign_release.sh dist
bash tests/e2e/release/check_signatures.sh dist "$ci_cosign_home/cosign.pub" "$(ci_signing_key)"
bash tests/e2e/release/check_release.sh

# The newest recorded release, rebuilt from its own commit as a rebuilder would, judged by the
# bytes of what this run built or an earlier one kept under the same versions.
latest=$(packaging/version.sh latest)
status=0
packaging/check_rebuild.sh "releases/$latest" > "$top/rebuild.log" 2>&1 || status=$?
grep -v '^same ' "$top/rebuild.log" || true
[ "$status" -eq 0 ] || { echo "the rebuild of $latest is not the release that releases/$latest records"; exit 1; }
moved=$(grep -c '^moved ' "$top/rebuild.log" || true)
if [ "$moved" -eq 0 ]; then
  grep -qx "same ifreport-$latest.buildinfo" "$top/rebuild.log" && grep -qx "same SHA256SUMS" "$top/rebuild.log" &&
    grep -qx "same ifreport-$latest.provenance.json" "$top/rebuild.log" ||
    { echo "the rebuild's buildinfo, provenance and SHA256SUMS were not compared"; exit 1; }
  stage_note "$latest rebuilt: record current"
else
  stage_note "$latest rebuilt: $moved versions moved ($(sed -n 's/^moved \([^ ]*\) .*/\1/p' "$top/rebuild.log" | sort -u | paste -s -d ' ')), $(grep -c '^moved-input ' "$top/rebuild.log" || true) files changed"
fi
rebuilt=$(sed -n 's/^check_rebuild: built in //p' "$top/rebuild.log")
# The same judge refuses a forged record and takes a stale one.
bash tests/e2e/release/check_explain.sh "releases/$latest" "$rebuilt"
# What the notices give as the way to build a binary again, for a glibc target and a musl one.
bash tests/e2e/release/check_static_build.sh "releases/$latest" "$rebuilt" "$(dpkg --print-architecture)" armel

# A local archive of exactly the release's packages serves every version it records, and a
# version that the archive does not serve stops the rebuild before anything is built: here a
# cmake that no archive has, in every root's list.
built=dist/ifreport-$version.buildinfo
bash tests/e2e/rebuild/local_archive.sh "$built" "${IFREPORT_CACHE:-/var/cache/ifreport}/pool" "$top/archive" \
  "${IFREPORT_CACHE:-/var/cache/ifreport}/musl/sources"
echo "a local archive of the release's $(find "$top/archive/pool" -name '*.deb' | wc -l) .debs and" \
  "$(find "$top/archive/pool" -name '*.dsc' | wc -l) source packages"
root_arch=$(dpkg --print-architecture)
sed -E -e "s/^ cmake:$root_arch \\(= [^)]*\\),\$/ cmake:$root_arch (= 99:0-0),/" \
  -e "s/^( [0-9a-f]{64} [0-9]+ )cmake_[^_]*_$root_arch\\.deb\$/\\1cmake_0-0_$root_arch.deb/" "$built" \
  > "$top/unserved.buildinfo"
roots=$(target_releases | wc -l)
[ "$(grep -c -e "^ cmake:$root_arch (= 99:0-0),\$" -e " cmake_0-0_$root_arch\\.deb\$" "$top/unserved.buildinfo")" -eq $((2 * roots)) ] ||
  { echo "no cmake of every root to change in the release's buildinfo"; exit 1; }
if IFREPORT_CACHE=$top/cache IFREPORT_ARCHIVE=file:$top/archive \
  packaging/rebuild.sh "$top/unserved.buildinfo" "$top/unserved" > "$top/unserved.log" 2>&1; then
  echo "a rebuild with a version that the archive does not serve went through"; exit 1
fi
for release in $(target_releases); do
  grep -qx "rebuild: cmake=99:0-0 ($release $root_arch)" "$top/unserved.log" ||
    { cat "$top/unserved.log"; echo "the rebuild did not name the $release root's cmake"; exit 1; }
done
grep -qx "rebuild: file:$top/archive does not serve $roots of the recorded versions; nothing was built" "$top/unserved.log" ||
  { cat "$top/unserved.log"; echo "the rebuild stopped for another reason"; exit 1; }
[ ! -e "$top/unserved" ] && [ ! -e "$top/cache/roots" ] || { echo "the refused rebuild built something"; exit 1; }
echo "refused: $(grep -c '' "$top/unserved.log") lines, $(tail -n 1 "$top/unserved.log")"

# The image is dated as the commit.
SOURCE_DATE_EPOCH=$(python3 -B packaging/artefacts/buildinfo.py field "$built" Source-Date-Epoch) \
  bash tests/e2e/image/run_image.sh dist/ifreport-oci.tar build/ifreport
bash tests/e2e/image/run_docker.sh dist/ifreport-oci.tar build/ifreport dist/ifreport-amd64
rm -rf "$top"
