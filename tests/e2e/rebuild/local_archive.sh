#!/usr/bin/env bash
# Makes a Debian archive in FOLDER of exactly the .debs that BUILDINFO lists, taken from POOL (a
# release cache's pool, packaging/environment/debian_archive.sh), and of the source packages of
# its musl runtimes, taken from SOURCES (the cache's musl/sources): for each release it
# names, one suite of that name with a main component of every architecture and of the sources,
# unsigned, to be read as file:FOLDER. A rebuild that takes its packages from it is shown to need
# nothing else.
#
# usage: tests/e2e/rebuild/local_archive.sh BUILDINFO POOL FOLDER [SOURCES]
set -euo pipefail
buildinfo=$1
pool=$(realpath "$2")
out=$3
source_pool=${4:+$(realpath "$4")}
export LC_ALL=C
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
# A line "RELEASE FILE" for every .deb of every paragraph, and one for every source package's
# file of the musl runtimes.
artefacts=$(dirname "$0")/../../../packaging/artefacts
python3 -B "$artefacts/buildinfo.py" files "$buildinfo" > "$out/files"
awk '$1 == "deb" { print $2, $3 }' "$out/files" | sort -u > "$out/debs"
awk '$1 == "source" { print $2, $3 }' "$out/files" > "$out/sources"
rm "$out/files"
touch "$out/sources"
sort -u -o "$out/sources" "$out/sources"
for release in $(cut -d ' ' -f 1 "$out/debs" | sort -u); do
  mkdir -p "$out/pool/$release"
  awk -v release="$release" '$1 == release { print $2 }' "$out/debs" | while read -r deb; do
    ln "$pool/$deb" "$out/pool/$release/$deb" 2> /dev/null || cp "$pool/$deb" "$out/pool/$release/$deb"
  done
  all=$(cd "$out" && dpkg-scanpackages -m "pool/$release" 2> /dev/null)
  architectures=$(sed -n 's/^Architecture: //p' <<< "$all" | grep -v '^all$' | sort -u)
  for arch in $architectures; do
    mkdir -p "$out/dists/$release/main/binary-$arch"
    awk -v arch="$arch" 'BEGIN { RS = ""; ORS = "\n\n" } $0 ~ "\nArchitecture: (" arch "|all)\n"' \
      <<< "$all" > "$out/dists/$release/main/binary-$arch/Packages"
  done
  indexes=()
  for arch in $architectures; do
    indexes+=("main/binary-$arch/Packages")
  done
  if grep -q "^$release " "$out/sources"; then
    mkdir -p "$out/pool/$release-source" "$out/dists/$release/main/source"
    awk -v release="$release" '$1 == release { print $2 }' "$out/sources" | while read -r file; do
      ln "$source_pool/$file" "$out/pool/$release-source/$file" 2> /dev/null ||
        cp "$source_pool/$file" "$out/pool/$release-source/$file"
    done
    (cd "$out" && dpkg-scansources "pool/$release-source" 2> /dev/null) > "$out/dists/$release/main/source/Sources"
    # A source package built from its upstream tarball alone has no .dsc to scan: its entry lists
    # that tarball, as the archive's own index does.
    python3 -B - "$artefacts" "$buildinfo" "$release" "pool/$release-source" \
      "$out" >> "$out/dists/$release/main/source/Sources" << 'UPSTREAM'
import hashlib, os, sys
sys.path.insert(0, sys.argv[1])
from buildinfo import checksums, read, runtime_sources, single

buildinfo, release, directory, out = sys.argv[2:]
written = set()
for fields in read(buildinfo)[1:]:
    if "Runtime" not in fields or single(fields, "Release") != release:
        continue
    versions, upstream = runtime_sources(fields)
    for source in sorted(upstream):
        if (source, versions[source]) in written:
            continue
        written.add((source, versions[source]))
        files = [(sha, size, name) for sha, size, name in checksums(fields) if name.startswith(source + "_")]
        print(f"Package: {source}\nVersion: {versions[source]}\nDirectory: {directory}\nFiles:")
        for sha, size, name in files:
            with open(os.path.join(out, directory, name), "rb") as f:
                print(f" {hashlib.md5(f.read()).hexdigest()} {size} {name}")
        print("Checksums-Sha256:")
        print("".join(f" {sha} {size} {name}\n" for sha, size, name in files))
UPSTREAM
    indexes+=(main/source/Sources)
  fi
  {
    echo "Suite: $release"
    echo "Codename: $release"
    echo "Date: $(date -u -R)"
    echo "Architectures: $(paste -s -d ' ' <<< "$architectures")"
    echo "Components: main"
    echo "SHA256:"
    for index in "${indexes[@]}"; do
      echo " $(sha256sum < "$out/dists/$release/$index" | cut -d ' ' -f 1) $(stat -c %s "$out/dists/$release/$index") $index"
    done
  } > "$out/dists/$release/Release"
done
rm "$out/debs" "$out/sources"
