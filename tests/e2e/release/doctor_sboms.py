"""Writes SBOMs of the release doctored as the runtime check must refuse them (check_runtimes.sh):
armhf's as an armel glibc of ARMEL_RELEASE, arm64's with libc6-dev OLDER_VERSION, mips's as
built from the musl of OLDER_RELEASE, and amd64's as it is.

usage: doctor_sboms.py DIST FOLDER ARMEL_RELEASE OLDER_VERSION OLDER_RELEASE
"""
import json, shutil, sys
dist, out, armel_release, older_version, older_release = sys.argv[1:]
def doctor(arch, change, as_arch=None):
    with open(f"{dist}/ifreport-{arch}.cdx.json") as f:
        sbom = json.load(f)
    for component in sbom["components"]:
        change(component, {p["name"]: p for p in component["properties"]})
    with open(f"{out}/ifreport-{as_arch or arch}.cdx.json", "w") as f:
        json.dump(sbom, f)
def bookworm_armel_glibc(component, properties):
    properties["debian:release"]["value"] = armel_release
    for p in component["properties"]:
        if p["name"] == "debian:package":
            p["value"] = p["value"].rsplit(" ", 1)[0] + " armel"
def older_glibc(component, properties):
    for p in component["properties"]:
        if p["name"] == "debian:package" and p["value"].startswith("libc6-dev "):
            p["value"] = f"libc6-dev {older_version} arm64"
def bookworm_musl(component, properties):
    if component["name"] == "musl":
        properties["debian:release"]["value"] = older_release
doctor("armhf", bookworm_armel_glibc, "armel")
doctor("arm64", older_glibc)
doctor("mips", bookworm_musl)
shutil.copy(f"{dist}/ifreport-amd64.cdx.json", out)
