# Feeds: the release's OpenWrt feeds (opkg, apk-tools 3) and Alpine repository (apk-tools 2 and 3), installed from with the real clients built from IFREPORT_CLIENT_SOURCES, every tampering refused.
# The release stage signed them with CI's throw-away feed keys; the feeds must be the release's
# unsigned trees with nothing but the signatures added.
[ -d dist/repositories/openwrt ] || { echo "dist/repositories/openwrt is missing: the release stage writes it"; exit 1; }
python3 -B - dist << 'CHECK'
import os, sys
sys.path.insert(0, "packaging/artefacts/feeds")
import adb, apkv2
dist = sys.argv[1]
compared = 0
for top, _, files in os.walk(os.path.join(dist, "repositories")):
    for name in files:
        signed = os.path.join(top, name)
        relative = os.path.relpath(signed, os.path.join(dist, "repositories"))
        if not relative.startswith(("openwrt/", "alpine/")) or name == "Packages.sig":
            continue
        with open(signed, "rb") as f:
            data = f.read()
        with open(os.path.join(dist, relative), "rb") as f:
            release = f.read()
        if name == "packages.adb":
            # ECDSA: compared with its signatures reset.
            data, release = adb.without_signatures(data), adb.without_signatures(release)
        elif name == "APKINDEX.tar.gz":
            data = b"".join(apkv2.gzip_members(data)[1:])
        if data != release:
            sys.exit(f"repositories/{relative} is not the release's {relative} with a signature")
        compared += 1
print(f"feeds: {compared} files of repositories/ are the release's, their signatures aside (packages.adb with its signatures reset)")
CHECK
bash tests/e2e/feeds/run_feeds.sh dist build/ifreport
# Each format's own tool sorts the version between the release before and the next, with opkg
# and apk-tools 3 of the clients that the feeds were installed with.
bash tests/e2e/release/check_version_order.sh "$(bash tests/e2e/feeds/build_clients.sh "$IFREPORT_CLIENT_SOURCES")"
