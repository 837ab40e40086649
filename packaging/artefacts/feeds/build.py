#!/usr/bin/env python3
"""Writes the release's package feeds for OpenWrt and Alpine from its static binaries, unsigned
(packaging/repositories/sign_feeds.py signs copies of them):

  openwrt/opkg/ARCH/     for opkg (OpenWrt 24.10 and earlier): ifreport_VERSION_ARCH.ipk,
                         Packages and Packages.gz
  openwrt/apk/ARCH/      for apk-tools 3 (OpenWrt 25.12 on): ifreport-VERSION.apk, packages.adb
  alpine/ARCH/           for Alpine's apk (v2 packages): ifreport-VERSION.apk, APKINDEX.tar.gz

ARCH is each of OpenWrt's or Alpine's architectures that targets.txt gives a static binary; the
package holds that binary as /usr/bin/ifreport and nothing else, which is all a router's flash
has room for. VERSION is the project's in each client's own form (packaging/version.sh opkg or
apk, which differ in development) with the package release, as both clients want it (VERSION-r1).
Prints "FORMAT FEED_ARCH DEBIAN_ARCH PACKAGE" for each package written, for its SBOM.

usage: build.py FOLDER   (FOLDER holds the static binaries ifreport-ARCH and their SBOMs)
SOURCE_DATE_EPOCH and IFREPORT_COMMIT must be set; the same inputs give the same bytes.
"""

import os
import subprocess
import sys

_HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, _HERE)
sys.path.insert(0, os.path.join(_HERE, "..", "..", "environment"))
sys.path.insert(0, os.path.join(_HERE, ".."))
import adb  # noqa: E402
import apkv2  # noqa: E402
import ipk  # noqa: E402
import sbom  # noqa: E402
from targets import TARGETS  # noqa: E402

PACKAGE_RELEASE = 1
NAME = "ifreport"
DESCRIPTION = "Report the network interfaces of a network namespace"
MAINTAINER = "ifreport developers <ifreport-dev@example.org>"


def fail(message):
    print(f"build.py: {message}", file=sys.stderr)
    sys.exit(1)


def environment(name):
    value = os.environ.get(name)
    if not value:
        fail(f"{name} must be set")
    return value


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


def version(form):
    """The project's version in FORM, with the package release."""
    script = os.path.join(_HERE, "..", "..", "version.sh")
    number = subprocess.run(["bash", script, form], check=True, capture_output=True, text=True).stdout.strip()
    return f"{number}-r{PACKAGE_RELEASE}"


def main(arguments):
    if len(arguments) != 1:
        fail("usage: build.py FOLDER")
    out = arguments[0]
    epoch = int(environment("SOURCE_DATE_EPOCH"))
    opkg_version, apk_version = version("opkg"), version("apk")
    commit = environment("IFREPORT_COMMIT")
    written = []
    for arch, target in TARGETS.items():
        feeds = [("openwrt", name) for name in target["openwrt"].split(",") if name != "-"]
        feeds += [("alpine", target["alpine"])] if target["alpine"] != "-" else []
        if not feeds:
            continue
        with open(os.path.join(out, f"ifreport-{arch}"), "rb") as file:
            binary = file.read()
        info = {"name": NAME, "version": apk_version, "description": DESCRIPTION,
                "license": sbom.licence([os.path.join(out, f"ifreport-{arch}.cdx.json")]),
                "maintainer": MAINTAINER, "commit": commit, "build_time": epoch,
                "installed_size": len(binary)}
        for family, feed_arch in feeds:
            info["arch"] = feed_arch
            if family == "openwrt":
                folder = os.path.join(out, "openwrt", "opkg", feed_arch)
                fields = [("Package", NAME), ("Version", opkg_version), ("License", info["license"]),
                          ("Section", "net"), ("Maintainer", MAINTAINER), ("Architecture", feed_arch),
                          ("Installed-Size", str(len(binary))), ("SourceDateEpoch", str(epoch)),
                          ("Description", DESCRIPTION)]
                filename = f"{NAME}_{opkg_version}_{feed_arch}.ipk"
                package = ipk.package(binary, fields, epoch)
                write(os.path.join(folder, filename), package)
                packages, packages_gz = ipk.index([ipk.index_entry(fields, filename, package)])
                write(os.path.join(folder, "Packages"), packages)
                write(os.path.join(folder, "Packages.gz"), packages_gz)
                written.append(("ipk", feed_arch, arch, os.path.join(folder, filename)))

                folder = os.path.join(out, "openwrt", "apk", feed_arch)
                package = adb.package(binary, info)
                write(os.path.join(folder, f"{NAME}-{apk_version}.apk"), package)
                write(os.path.join(folder, "packages.adb"),
                      adb.index(f"ifreport {apk_version} for OpenWrt {feed_arch}", [(dict(info), package)]))
                written.append(("apk3", feed_arch, arch, os.path.join(folder, f"{NAME}-{apk_version}.apk")))
            else:
                folder = os.path.join(out, "alpine", feed_arch)
                package, control = apkv2.package(binary, info, epoch)
                write(os.path.join(folder, f"{NAME}-{apk_version}.apk"), package)
                write(os.path.join(folder, "APKINDEX.tar.gz"),
                      apkv2.index(f"ifreport {apk_version} for Alpine {feed_arch}",
                                  [apkv2.index_entry(info, control, package)], epoch))
                written.append(("apk2", feed_arch, arch, os.path.join(folder, f"{NAME}-{apk_version}.apk")))
    for entry in written:
        print(" ".join(entry))


if __name__ == "__main__":
    main(sys.argv[1:])
