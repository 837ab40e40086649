#!/usr/bin/env bash
# Checks each RPM of the release: its architecture, no requirement but rpm's own features, the stripped static binary
# and the files around it, and the licence of what it holds; rpmlint has nothing to say of any of
# them.
#
# usage: tests/e2e/release/check_rpms.sh
source "$(dirname "$0")/package_checks.sh"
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
  licence=$(licence_of "$arch")
  [ "$(rpm -qp --qf '%{LICENSE}' "$rpm")" = "$licence" ] ||
    { echo "$rpm: its License is $(rpm -qp --qf '%{LICENSE}' "$rpm"), not $licence"; exit 1; }
  [ "$(rpm -qpl "$rpm")" = "$rpm_files" ] || { echo "$rpm holds:"; rpm -qpl "$rpm"; exit 1; }
  rpm2cpio "$rpm" | cpio --quiet -i --to-stdout ./usr/bin/ifreport | cmp -s - "dist/ifreport-$arch" ||
    { echo "$rpm does not hold dist/ifreport-$arch"; exit 1; }
  rpm2cpio "$rpm" | cpio --quiet -i --to-stdout ./usr/share/licenses/ifreport/NOTICES |
    cmp -s - "dist/ifreport-$arch.notices.txt" ||
    { echo "$rpm does not hold dist/ifreport-$arch.notices.txt"; exit 1; }
  echo "$arch: $(basename "$rpm"), $(stat -c %s "$rpm") bytes, requires only rpmlib features, License: $licence"
done
rpmlint -c packaging/artefacts/rpm/rpmlint.toml dist/*.rpm | tee "$top/rpmlint.txt"
grep -q "^ *${#targets[@]} packages and 0 specfiles checked; 0 errors, 0 warnings" "$top/rpmlint.txt" ||
  { echo "rpmlint: not clean"; exit 1; }
