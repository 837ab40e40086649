#!/usr/bin/env python3
"""Checks a static binary's SBOM against the link it came from and against Debian's packages as
downloaded afresh: every file that the link map shows the linker loaded from outside the build
(start files and archives) must be a file of those packages, byte for byte (by SHA-256), and the
SBOM must name each embedded component at the version of those packages, with the hashes of the
files that were linked.

usage: check_static.py MAP SYSROOT_ROOT SBOM FRESH_FOLDER
  MAP           the link map (ifreport.map of the static build)
  SYSROOT_ROOT  the root folder that the build linked from
  SBOM          the binary's SBOM
  FRESH_FOLDER  the packages fetched afresh: root/ (unpacked) and versions ("name version" lines)
"""

import hashlib
import json
import os
import re
import sys


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def file_problems(sbom, linked):
    """What is wrong with the SBOM's files against LINKED (each linked file's path under the
    sysroot and its SHA-256): a file named that was not linked or has another hash, an object
    linked that the SBOM leaves out."""
    problems, named = [], set()
    for component in sbom["components"]:
        for file in component["components"]:
            named.add(file["name"])
            if file["name"] not in linked:
                problems.append(f"the SBOM names {file['name']}, which the link did not load")
            elif file["hashes"][0]["content"] != linked[file["name"]]:
                problems.append(f"the SBOM's SHA-256 of {file['name']} is not the linked file's")
    for installed in linked:
        if installed.endswith(".o") and installed not in named:
            problems.append(f"the SBOM leaves out {installed}")
    return problems


def end_on_problems(sbom_path, problems):
    for problem in problems:
        print(f"{sbom_path}: {problem}")
    if problems:
        sys.exit(1)


def main():
    map_path, sysroot, sbom_path, fresh = sys.argv[1:]
    fresh_root = os.path.join(fresh, "root")
    versions = dict(line.split() for line in open(os.path.join(fresh, "versions")))
    problems = []
    loaded = []
    for line in open(map_path, encoding="utf-8", errors="replace"):
        match = re.match(r"^LOAD (/\S+)$", line.rstrip("\n"))
        if match:
            loaded.append(os.path.normpath(match.group(1)))
    if not any(path.endswith("/libc.a") for path in loaded):
        problems.append("the link map names no libc.a")
    linked = {}
    for path in loaded:
        if not path.startswith(os.path.normpath(sysroot) + "/"):
            problems.append(f"{path} was linked from outside the sysroot")
            continue
        installed = path[len(os.path.normpath(sysroot)):]
        linked[installed] = sha256(path)
        if not os.path.isfile(fresh_root + installed):
            problems.append(f"{installed} was linked, and no package downloaded afresh holds it")
        elif sha256(fresh_root + installed) != linked[installed]:
            problems.append(f"{installed}: the SHA-256 of the linked file is not that of the file "
                            "in the current Debian package")
    sbom = json.load(open(sbom_path))
    for component in sbom["components"]:
        for prop in component["properties"]:
            if prop["name"] == "debian:package":
                package, version, _ = prop["value"].split()
                if versions.get(package) != version:
                    problems.append(f"the SBOM names {package} {version}; the archive serves "
                                    f"{versions.get(package)}")
    problems += file_problems(sbom, linked)
    end_on_problems(sbom_path, problems)
    print(f"{os.path.basename(sbom_path)}: {len(linked)} linked files equal to Debian's, "
          + ", ".join(f"{c['name']} {c['version']}" for c in sbom["components"]))


if __name__ == "__main__":
    main()
