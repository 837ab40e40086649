# The release, built as the next one will be made, from what the archive serves today, under the name and time of the record's commit, and judged against the record (packaging/check_record.sh); then signed, and checked.
# packaging/release.buildinfo records the roots', sysroots' and runtimes' packages and every
# artefact's SHA-256, and packaging/SHA256SUMS beside it the provenance's and its own
# (packaging/release.sh --record writes both). Where no package moved since, every artefact is
# the record's, as packaging/rebuild.sh demands; where some moved, each is named, and an artefact
# that differs passes only when the record's own commit makes it as well with today's versions.
# The build is of another clone at another path and time than the record's, under umask 002 and
# another time zone and locale; its roots, sysroots and runtimes come from IFREPORT_CACHE, each
# keyed by what goes into it, or are made anew.
record=packaging/release.buildinfo
version=$(python3 -B packaging/artefacts/buildinfo.py field "$record" Version)
top=$(mktemp -d)
start=$(date +%s)
status=0
(umask 002 && TZ=ABC+11 LC_ALL=C.UTF-8 packaging/check_record.sh "$record" dist) > "$top/check.log" 2>&1 || status=$?
grep -v '^same ' "$top/check.log" || true
[ "$status" -eq 0 ] || { echo "the release is not the one that $record records"; exit 1; }
if [ "$(grep -c '^moved ' "$top/check.log")" -eq 0 ]; then
  grep -qx "same ifreport-$version.buildinfo" "$top/check.log" || { echo "the release's buildinfo was not compared"; exit 1; }
  grep -qx "same SHA256SUMS" "$top/check.log" || { echo "the release's SHA256SUMS was not compared"; exit 1; }
  stage_note "record current"
else
  stage_note "record behind: $(grep -c '^moved ' "$top/check.log") versions moved, $(grep -c '^archive ' "$top/check.log") files changed"
fi
[ ! -e dist/SHA256SUMS.asc ] && [ ! -e dist/repositories ] || { echo "the release signed"; exit 1; }
echo "the release built and judged against $record in $(($(date +%s) - start)) s:" \
  "$(grep -c '^same ' "$top/check.log") artefacts the record's, SHA256SUMS:"
cat dist/SHA256SUMS

# Signed with CI's throw-away keys, which the repos, feeds and registry stages check it by.
cosign_key=$(ci_cosign_key)
feed_keys=$(ci_feed_keys)
GNUPGHOME=$ci_gnupg_home IFREPORT_SIGNING_KEY=$(ci_signing_key) IFREPORT_COSIGN_KEY=$cosign_key \
  COSIGN_PASSWORD=$ci_cosign_password IFREPORT_USIGN_KEY=$feed_keys/usign.sec \
  IFREPORT_OPENWRT_APK_KEY=$feed_keys/openwrt-apk.pem IFREPORT_ALPINE_KEY=$feed_keys/alpine.pem \
  packaging/sign_release.sh dist
bash tests/e2e/release/check_signatures.sh dist "$ci_cosign_home/cosign.pub"
bash tests/e2e/release/check_release.sh
# What the notices give as the way to build a binary again, for a glibc target and a musl one.
bash tests/e2e/release/check_static_build.sh dist "$(dpkg --print-architecture)" armel

# A local archive of exactly the release's packages serves every version it records, and a
# version that the archive does not serve stops the rebuild before anything is built: here a
# cmake that no archive has, in every root's list.
built=dist/ifreport-$version.buildinfo
bash tests/e2e/rebuild/local_archive.sh "$built" "${IFREPORT_CACHE:-/var/cache/ifreport}/pool" "$top/archive" \
  "${IFREPORT_CACHE:-/var/cache/ifreport}/musl/sources"
echo "a local archive of the release's $(find "$top/archive/pool" -name '*.deb' | wc -l) .debs and" \
  "$(find "$top/archive/pool" -name '*.dsc' | wc -l) source packages"
sed -E -e 's/^ cmake:amd64 \(= [^)]*\),$/ cmake:amd64 (= 99:0-0),/' \
  -e 's/^( [0-9a-f]{64} [0-9]+ )cmake_[^_]*_amd64\.deb$/\1cmake_0-0_amd64.deb/' "$built" \
  > "$top/unserved.buildinfo"
roots=$(target_releases | wc -l)
[ "$(grep -c -e '^ cmake:amd64 (= 99:0-0),$' -e ' cmake_0-0_amd64\.deb$' "$top/unserved.buildinfo")" -eq $((2 * roots)) ] ||
  { echo "no cmake of every root to change in the release's buildinfo"; exit 1; }
if IFREPORT_CACHE=$top/cache IFREPORT_ARCHIVE=file:$top/archive \
  packaging/rebuild.sh "$top/unserved.buildinfo" "$top/unserved" > "$top/unserved.log" 2>&1; then
  echo "a rebuild with a version that the archive does not serve went through"; exit 1
fi
for release in $(target_releases); do
  grep -qx "rebuild: cmake=99:0-0 ($release amd64)" "$top/unserved.log" ||
    { cat "$top/unserved.log"; echo "the rebuild did not name the $release root's cmake"; exit 1; }
done
grep -qx "rebuild: file:$top/archive does not serve $roots of the recorded versions; nothing was built" "$top/unserved.log" ||
  { cat "$top/unserved.log"; echo "the rebuild stopped for another reason"; exit 1; }
[ ! -e "$top/unserved" ] && [ ! -e "$top/cache/roots" ] || { echo "the refused rebuild built something"; exit 1; }
echo "refused: $(grep -c '' "$top/unserved.log") lines, $(tail -n 1 "$top/unserved.log")"

# The image is dated as the record's commit.
SOURCE_DATE_EPOCH=$(python3 -B packaging/artefacts/buildinfo.py field "$record" Source-Date-Epoch) \
  bash tests/e2e/image/run_image.sh dist/ifreport-oci.tar build/ifreport
bash tests/e2e/image/run_docker.sh dist/ifreport-oci.tar build/ifreport dist/ifreport-amd64
# The release is the record's: its artefacts are kept for a later run that builds one differently.
packaging/artefacts/keep_artefacts.sh "$record" dist
rm -rf "$top"
