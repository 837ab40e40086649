#!/usr/bin/env bash
# The source release as a distribution's builder or a new user takes it: the release's tarball,
# unpacked into clean Debian roots of the source release's own (packaging/environment/
# build_root.sh --tools), builds and tests as the README says.
# - In the root of RELEASE's build tools alone, which has no GoogleTest, the README's build
#   command builds and runs the binary, and configuring says in one line that the tests are left
#   out.
# - In a root of the packages that the README's apt-get line names and nothing else, in a
#   network namespace with no network (as Debian's, Fedora's and Nix's builders run), the
#   README's test command passes as root; run again as nobody, the namespace tests skip and say
#   why.
#
# usage: tests/e2e/source/run_source.sh DIST RELEASE
# Needs root, mmdebstrap and the mirror of this machine's apt sources.
dist=$(realpath "$1")
release=$2
source "$(dirname "$0")/../release/release_checks.sh"
tarball=$dist/ifreport-$version.tar.xz
[ -f "$tarball" ] || { echo "$dist holds no ifreport-$version.tar.xz"; exit 1; }
readme_command() {
  python3 -B tests/e2e/docs/doc_commands.py find README.md "$1"
}
build_command=$(readme_command '^cmake -S \. -B build .*--target ifreport')
test_command=$(readme_command '^cmake -S \. -B build .*ctest')
install_command=$(readme_command '^cmake --install build$')
apt_line=$(readme_command '^sudo apt-get install [a-z]')
read -r -a packages <<< "${apt_line#sudo apt-get install }"
# The Debian releases that the README gives are those that CI builds on: the tarball here, a
# clone in the test stage, on the host's release.
for claim in "On Debian ${release_number[$host_release]} or later from a clone" \
  "on Debian ${release_number[$release]} or later from the tarball"; do
  grep -qF "$claim" README.md || { echo "README.md does not say: $claim"; exit 1; }
done
unpack() {
  mkdir -p "$top/$1"
  tar -x -f "$tarball" -C "$top/$1"
  echo "$top/$1/ifreport-$version"
}

# No GoogleTest: the build command alone.
tree=$(unpack bare)
root=$(packaging/environment/build_root.sh "$release")
gtest=$(packaging/environment/in_root.sh "$root" sh -c 'if [ -e /usr/include/gtest/gtest.h ]; then echo present; else echo absent; fi') ||
  { echo "the $release build root could not be entered"; exit 1; }
[ "$gtest" = absent ] || { echo "the $release build root has GoogleTest"; exit 1; }
unshare -n packaging/environment/in_root.sh "$root" --bind "$tree" sh -ec 'cd "$1" && eval "$2" > run.txt 2> run.err' _ "$tree" "$build_command" ||
  { cat "$tree/run.err"; echo "the README's build command failed without GoogleTest"; exit 1; }
[ "$(grep -c 'the tests are left out' "$tree/run.txt")" -eq 1 ] ||
  { cat "$tree/run.txt"; echo "configuring without GoogleTest did not say once that the tests are left out"; exit 1; }
grep -q '^Looking at iface: lo $' "$tree/run.txt" || { echo "the binary built without GoogleTest reported no lo"; exit 1; }
echo "source: $(basename "$tarball") in $release's root without GoogleTest, offline: the README's build command" \
  "builds and runs the binary; configuring says: $(sed -n 's/^-- ifreport: //p' "$tree/run.txt")"

# The README's packages: the test command, offline, as root and then as nobody.
tree=$(unpack readme)
root=$(packaging/environment/build_root.sh --tools readme "$release" "${packages[@]}")
unshare -n packaging/environment/in_root.sh "$root" --bind "$tree" sh -ec 'cd "$1" && eval "$2" > test.txt 2>&1' _ "$tree" "$test_command" ||
  { tail -n 60 "$tree/test.txt"; echo "the README's test command failed offline in a root of the README's packages"; exit 1; }
# As root every namespace test runs; only the kernel test may skip, for want of QEMU.
summary=$(python3 tests/e2e/source/ctest_verdict.py "$tree/test.txt" "$tree/build/Testing/Temporary/LastTest.log" --as root)
echo "source: in a root of ${packages[*]} alone ($(wc -l < "$root/packages") packages), offline, as root: $summary"
# The README's install command, into a folder of its own rather than the kept root's /usr/local.
unshare -n packaging/environment/in_root.sh "$root" --bind "$tree" sh -ec 'cd "$1" && export DESTDIR="$1/installed" && eval "$2" > install.txt 2>&1' _ "$tree" "$install_command" ||
  { cat "$tree/install.txt"; echo "the README's install command failed"; exit 1; }
installed=$(cd "$tree/installed" && find . -type f | sort | paste -s -d ' ')
[ "$installed" = "./usr/local/bin/ifreport ./usr/local/share/man/man8/ifreport.8" ] ||
  { echo "the README's install command installed $installed, not the binary and its man page under /usr/local"; exit 1; }
echo "source: $install_command installs $installed"
ctest_command=ctest${test_command##*ctest}
chown -R 65534:65534 "$tree"
unshare -n packaging/environment/in_root.sh "$root" --bind "$tree" sh -ec \
  'cd "$1" && setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp sh -c "$2" > nobody.txt 2>&1' _ "$tree" "$ctest_command" ||
  { tail -n 60 "$tree/nobody.txt"; echo "the README's tests failed as nobody"; exit 1; }
# As nobody the namespace tests skip, each saying why, and nothing else but the kernel test.
verdict=$(python3 tests/e2e/source/ctest_verdict.py "$tree/nobody.txt" "$tree/build/Testing/Temporary/LastTest.log" --as nobody)
echo "source: as nobody: $verdict"
# Judged as a run as root, the same run fails: there, a skipped namespace test is a failure.
if python3 tests/e2e/source/ctest_verdict.py "$tree/nobody.txt" "$tree/build/Testing/Temporary/LastTest.log" --as root \
  > "$tree/as-root.txt" 2>&1; then
  echo "ctest_verdict.py passes a run whose namespace tests skipped, as root"; exit 1
fi
grep -q '^ctest_verdict.py: skipped without a reason allowed here: ' "$tree/as-root.txt" ||
  { cat "$tree/as-root.txt"; echo "ctest_verdict.py refused the run as root for another reason"; exit 1; }
echo "source: the run as nobody, judged as one as root, fails: $(cut -c 1-160 "$tree/as-root.txt")"
