# Reproducible: the release built a second time, at another path, under another umask, time zone, host name and day, compiled anew without ccache, is the first build byte for byte (tests/e2e/release/second_build.sh); diffoscope shows any difference.
[ -n "${IFREPORT_SECOND_BUILD:-}" ] && [ -f "$IFREPORT_SECOND_BUILD/status" ] ||
  { echo "no second build ran: the release stage starts it"; exit 1; }
grep -v '^same ' "$IFREPORT_SECOND_BUILD/log" || true
[ "$(cat "$IFREPORT_SECOND_BUILD/status")" -eq 0 ] || { echo "the second build is not the first"; exit 1; }
echo "$(grep -c '^same ' "$IFREPORT_SECOND_BUILD/log") files the same"
rm -rf "$IFREPORT_SECOND_BUILD"
