#!/usr/bin/env python3
"""Checks the SBOM of a static binary against musl against the link it came from and against Debian's
source packages as the archive serves them today: every file that the link map shows the linker
loaded from outside the build must be a file of the runtime it was linked against, and the SBOM
must name it with its SHA-256 (the map is lld's, of the musl builds), under a component that is a source package at the version the
archive serves, with the SHA-256 of the .dsc downloaded afresh (of the upstream tarball, as the
archive's index records it, for a source package built from that alone).

usage: check_built.py MAP RUNTIME_ROOT SBOM FRESH
  MAP           the link map (ifreport.map of the static build)
  RUNTIME_ROOT  the root folder of the runtime that the build linked
  SBOM          the binary's SBOM
  FRESH         lines "SOURCE VERSION DSC SHA-256", the archive's source packages of today (DSC
                the upstream tarball where the archive serves no .dsc)
"""

import json
import os
import re
import sys

from check_static import end_on_problems, file_problems, sha256


def main():
    map_path, runtime, sbom_path, fresh_path = sys.argv[1:]
    runtime = os.path.normpath(runtime)
    fresh = {}
    for line in open(fresh_path):
        source, version, dsc, sha = line.split()
        fresh[source] = (version, f"{dsc} {sha}")
    problems = []
    linked = {}
    # lld's map: every input section kept, with the file (or archive and member) it came from.
    for line in open(map_path, encoding="utf-8", errors="replace"):
        match = re.match(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+\d+\s+(/[^\s(:]+)(\([^)]*\))?:\(", line)
        if not match:
            continue
        path = os.path.normpath(match.group(1))
        if not path.startswith(runtime + "/"):
            problems.append(f"{path} was linked from outside the runtime")
            continue
        linked[path[len(runtime):]] = sha256(path)
    if "/usr/lib/libc.a" not in linked:
        problems.append("the link map names no libc.a of the runtime")
    sbom = json.load(open(sbom_path))
    for component in sbom["components"]:
        properties = {p["name"]: p["value"] for p in component["properties"]}
        source = component["name"]
        if source not in fresh:
            problems.append(f"the SBOM names the source package {source}, which was not fetched afresh")
        elif fresh[source][0] != component["version"]:
            problems.append(f"the SBOM names {source} {component['version']}; the archive serves {fresh[source][0]}")
        elif (properties.get("debian:dsc-sha256") or properties.get("debian:orig-sha256")) != fresh[source][1]:
            problems.append(f"the SBOM's .dsc (or upstream tarball) of {source} is "
                            f"{properties.get('debian:dsc-sha256') or properties.get('debian:orig-sha256')}; "
                            f"the archive's is {fresh[source][1]}")
    problems += file_problems(sbom, linked)
    end_on_problems(sbom_path, problems)
    print(f"{os.path.basename(sbom_path)}: {len(linked)} linked files of the runtime, built from "
          + ", ".join(f"{c['name']} {c['version']}" for c in sbom["components"]) + ", the archive's of today")


if __name__ == "__main__":
    main()
