#!/usr/bin/env bash
# Builds the RPM of one architecture from its stripped static binary and the notices of what that
# binary embeds, under the licence that the binary's SBOM gives (packaging/artefacts/sbom.py
# licence), with packaging/artefacts/rpm/ifreport.spec:
# FOLDER/ifreport-VERSION-1.RPM_ARCH.rpm, whose path it prints. Its changelog is packaging/changelog, the .deb's, turned
# into RPM's form.
#
# usage: packaging/artefacts/rpm/build.sh RPM_ARCH BINARY NOTICES SBOM FOLDER
# Needs rpmbuild. The package is the same bytes wherever it is built: SOURCE_DATE_EPOCH (which
# must be set) is its build time and clamps every file's time, and the build host is fixed.
set -euo pipefail
rpm_arch=$1
binary=$(realpath "$2")
notices=$(realpath "$3")
sbom=$4
out=$(realpath "$5")
: "${SOURCE_DATE_EPOCH:?must be set}"
source_tree=$(cd "$(dirname "$0")/../../.." && pwd)
version=$("$source_tree/packaging/version.sh" rpm)
licence=$(python3 -B "$source_tree/packaging/artefacts/sbom.py" licence "$sbom")

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
# A Debian entry "NAME (VERSION) ...", its "  * " items and their continuation lines, and its
# " -- WHO  DATE" trailer become "* DAY MON DD YYYY WHO - VERSION-RELEASE" and "- " items; a
# version without a Debian revision is release 1, as in ifreport.spec. A % would start a macro.
awk '
  /^[^ ]/ { match($0, /\([^)]*\)/); version = substr($0, RSTART + 1, RLENGTH - 2)
            if (version !~ /-/) version = version "-1"; n = 0; next }
  /^  \* / { items[++n] = "- " substr($0, 5); next }
  /^    / { items[n] = items[n] "\n  " substr($0, 5); next }
  /^ -- / { who = substr($0, 5); date = who; sub(/  .*/, "", who); sub(/^.*>  /, "", date)
            cmd = "LC_ALL=C date -u -d \"" date "\" +\"%a %b %d %Y\""; cmd | getline day; close(cmd)
            if (entries++) print ""
            print "* " day " " who " - " version
            for (i = 1; i <= n; i++) print items[i] }
' "$source_tree/packaging/changelog" | sed 's/%/%%/g' > "$top/changelog"

# Whatever the umask, ifreport.spec gives every file and folder its mode.
rpmbuild -bb --quiet --target "$rpm_arch" \
  --define "_topdir $top" \
  --define "ifreport_version $version" \
  --define "ifreport_binary $binary" \
  --define "ifreport_notices $notices" \
  --define "ifreport_license $licence" \
  --define "ifreport_source $source_tree" \
  --define "ifreport_changelog $top/changelog" \
  --define "_buildhost reproducible" \
  --define "_docdir_fmt %%{NAME}" \
  --define "use_source_date_epoch_as_buildtime 1" \
  --define "clamp_mtime_to_source_date_epoch 1" \
  --define "_binary_payload w9.xzdio" \
  "$source_tree/packaging/artefacts/rpm/ifreport.spec" > /dev/null
cp "$top/RPMS/$rpm_arch/ifreport-$version-1.$rpm_arch.rpm" "$out/"
echo "$out/ifreport-$version-1.$rpm_arch.rpm"
