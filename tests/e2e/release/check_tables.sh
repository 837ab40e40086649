#!/usr/bin/env bash
# Checks that the README's tables of runtimes and of feeds are those that the table of targets
# gives (packaging/environment/targets.py).
#
# usage: tests/e2e/release/check_tables.sh
source "$(dirname "$0")/release_checks.sh"
# The README's table of runtimes is the one that the table of targets gives.
python3 packaging/environment/targets.py markdown | sed 's/^./  &/' > "$top/runtimes.md"
sed -n '/<!-- runtimes: /,/<!-- end of runtimes -->/p' README.md | sed '1d;$d' | diff - "$top/runtimes.md" ||
  { echo "README.md's table of runtimes is not packaging/environment/targets.py markdown's"; exit 1; }
python3 packaging/environment/targets.py feeds > "$top/feeds.md"
sed -n '/<!-- feeds: /,/<!-- end of feeds -->/p' README.md | sed '1d;$d' | diff - "$top/feeds.md" ||
  { echo "README.md's table of feeds is not packaging/environment/targets.py feeds'"; exit 1; }
