#!/usr/bin/env bash
# Checks every static binary's runtime against the archive (packaging/check_runtimes.sh): each
# still patched by Debian, but those that unpatched.txt allows, and the check refusing what it
# must, each case with its reason.
#
# usage: tests/e2e/release/check_runtime_refusals.sh
source "$(dirname "$0")/release_checks.sh"
# No static binary embeds a runtime that Debian no longer patches, but those that
# packaging/environment/unpatched.txt names with its reason: every SBOM against the archive's own
# Release files and indices.
packaging/check_runtimes.sh dist | tee "$top/runtimes.log"
allowed=$(sed -n 's/^unpatched, allowed: \(ifreport-[a-z0-9]*\):.*/\1/p' "$top/runtimes.log" | sort -u | wc -l)
[ "$allowed" -eq "$(grep -c '^[a-z]' packaging/environment/unpatched.txt || true)" ] ||
  { echo "the runtime check let through other binaries than unpatched.txt names"; exit 1; }
accepted=$(grep -c '^ifreport-[a-z0-9]*: ' "$top/runtimes.log" || true)
[ $((accepted + allowed)) -eq "$(static_arches | wc -l)" ] ||
  { echo "the runtime check accepted $accepted and allowed $allowed of $(static_arches | wc -l) static binaries"; exit 1; }
echo "runtimes: $accepted of $(static_arches | wc -l) static binaries accepted, $allowed allowed unpatched"
# The check refuses what it must, each case naming the binary and the reason: an armel glibc of
# the armel .deb's release (armhf's, made armel's), whose security archive no longer serves
# armel, with nothing allowed; a glibc just older than the one the archive serves (its version
# with ~ appended, which Debian orders before it); the MIPS runtime built from the musl of the
# release before its own, which is not the current stable release's; and an allowance for a
# binary whose runtime is patched.
mkdir "$top/refused"
armel_release=$(target_release armel)
mips_release=$(runtime_release mips)
for release in "${!release_number[@]}"; do
  [ "$((${release_number[$release]} + 1))" -ne "${release_number[$mips_release]}" ] || older_release=$release
done
older_glibc=$(python3 -c 'import json, sys
for c in json.load(open(sys.argv[1]))["components"]:
    for p in c["properties"]:
        if p["name"] == "debian:package" and p["value"].startswith("libc6-dev "):
            print(p["value"].split()[1] + "~")' dist/ifreport-arm64.cdx.json)
musl=$(python3 -c 'import json, sys
print(*[c["version"] for c in json.load(open(sys.argv[1]))["components"] if c["name"] == "musl"])' dist/ifreport-mips.cdx.json)
[ -n "$older_glibc" ] && [ -n "$musl" ] && [ -n "${older_release:-}" ] ||
  { echo "no glibc of arm64's SBOM, no musl of mips's, or no release before $mips_release"; exit 1; }
python3 tests/e2e/release/doctor_sboms.py dist "$top/refused" "$armel_release" "$older_glibc" "$older_release"
echo "amd64 its runtime moved on" > "$top/stale-allowance.txt"
if packaging/check_runtimes.sh --strict "$top/refused" armel arm64 mips > "$top/refused.log" 2>&1 ||
  packaging/check_runtimes.sh --allowances "$top/stale-allowance.txt" "$top/refused" amd64 >> "$top/refused.log" 2>&1; then
  cat "$top/refused.log"; echo "the runtime check accepted what it must refuse"; exit 1
fi
grep -q "^refused: ifreport-armel: it embeds libc6-dev [^ ]* of $armel_release, and $armel_release-security serves no armel: no security update of it will come\$" "$top/refused.log" &&
  grep -qF "refused: ifreport-arm64: it embeds libc6-dev $older_glibc, and $(runtime_release arm64), $(runtime_release arm64)-updates and $(runtime_release arm64)-security serve libc6-dev " "$top/refused.log" &&
  grep -qx "refused: ifreport-mips: its runtime is built from $older_release's source package musl $musl, and the current stable release is $mips_release" "$top/refused.log" &&
  grep -q "^refused: ifreport-amd64: its runtime is patched, and $top/stale-allowance.txt still allows it unpatched\$" "$top/refused.log" ||
  { cat "$top/refused.log"; echo "the runtime check refused for other reasons"; exit 1; }
echo "the runtime check refuses, each with its reason:"
grep '^refused: ifreport-[a-z0-9]*: ' "$top/refused.log" | sort -u -t : -k 2,2 | sed 's/^/  /'
