#!/usr/bin/env bash
# Checks that the documentation's tables of runtimes (doc/release.md) and of feeds
# (doc/routers.md) are those that the table of targets gives (packaging/environment/targets.py).
#
# usage: tests/e2e/release/check_tables.sh
source "$(dirname "$0")/release_checks.sh"
# The table of runtimes is the one that the table of targets gives.
python3 packaging/environment/targets.py markdown | sed 's/^./  &/' > "$top/runtimes.md"
sed -n '/<!-- runtimes: /,/<!-- end of runtimes -->/p' doc/release.md | sed '1d;$d' | diff - "$top/runtimes.md" ||
  { echo "doc/release.md's table of runtimes is not packaging/environment/targets.py markdown's"; exit 1; }
python3 packaging/environment/targets.py feeds > "$top/feeds.md"
sed -n '/<!-- feeds: /,/<!-- end of feeds -->/p' doc/routers.md | sed '1d;$d' | diff - "$top/feeds.md" ||
  { echo "doc/routers.md's table of feeds is not packaging/environment/targets.py feeds'"; exit 1; }
