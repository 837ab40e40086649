#!/usr/bin/env python3
"""Writes the release's build provenance: an in-toto statement of SLSA provenance v1, made from
the buildinfo (packaging/artefacts/buildinfo.sh) alone, so that a rebuild gives the same bytes.

Its subjects are every artefact that the buildinfo records and the buildinfo itself, each with its
SHA-256. The build's external parameters are the source (version, commit) and SOURCE_DATE_EPOCH;
its internal ones the build architecture and the release of each build root, sysroot and
musl runtime. Its resolved dependencies are the commit and every package of every build root
and sysroot (the .deb with its SHA-256) and every file of every source package of the runtimes.
No field says when or on which machine it was built.

usage: provenance.py BUILDINFO   (the statement goes to standard output)
"""

import hashlib
import json
import os
import re
import sys

from buildinfo import checksums, packages, paragraphs, runtime_sources, single
from sbom import purl

BUILD_TYPE = "urn:ifreport:build-type:release:v1"
BUILDER = "urn:ifreport:builder:packaging/release.sh"


def fail(message):
    sys.exit(f"provenance.py: {message}")


def package_dependencies(fields, listing, release, context):
    """A dependency for each package of a root's or sysroot's list, with its .deb's SHA-256."""
    return [{
        "name": f"{name}_{re.sub(r'^[0-9]+:', '', version)}_{arch}.deb",
        "uri": purl(name, version, arch, release),
        "digest": {"sha256": sha},
        "annotations": context,
    } for name, arch, version, sha, _ in packages(fields, listing)]


def source_dependencies(fields, release, context):
    """A dependency for each file of each source package: its .dsc and what the .dsc lists."""
    dependencies = []
    versions, _ = runtime_sources(fields)
    for sha, _, name in checksums(fields):
        source = name.split("_", 1)[0]
        if source not in versions:
            fail(f"{name} is of no listed source package")
        dependencies.append({
            "name": name,
            "uri": purl(source, versions[source], "source", release),
            "digest": {"sha256": sha},
            "annotations": context,
        })
    return dependencies


def statement(path):
    with open(path, "rb") as f:
        raw = f.read()
    head, *rest = paragraphs(raw.decode())
    version = single(head, "Version")
    commit = single(head, "Commit")
    if not re.fullmatch(r"[0-9a-f]{40}", commit):
        fail(f"not a commit: {commit}")
    subjects = [{"name": name, "digest": {"sha256": sha}} for sha, _, name in checksums(head)]
    subjects.append({"name": os.path.basename(path),
                     "digest": {"sha256": hashlib.sha256(raw).hexdigest()}})
    subjects.sort(key=lambda subject: subject["name"])

    roots, sysroots, runtimes = [], {}, {}
    dependencies = [{"name": "ifreport", "digest": {"gitCommit": commit}}]
    for fields in rest:
        if "Build-Root" in fields:
            release = single(fields, "Build-Root")
            roots.append(release)
            dependencies += package_dependencies(fields, "Installed-Build-Depends", release,
                                                 {"buildRoot": release})
        elif "Sysroot" in fields:
            arch, release = single(fields, "Sysroot"), single(fields, "Release")
            sysroots.setdefault(arch, []).append(release)
            dependencies += package_dependencies(fields, "Packages", release,
                                                 {"sysroot": arch, "release": release})
        elif "Runtime" in fields:
            arch, release = single(fields, "Runtime"), single(fields, "Release")
            runtimes[arch] = release
            dependencies += source_dependencies(fields, release, {"runtime": arch})
        else:
            fail(f"a paragraph of no known kind: {sorted(fields)}")
    if not roots:
        fail("no build root")

    return {
        "_type": "https://in-toto.io/Statement/v1",
        "subject": subjects,
        "predicateType": "https://slsa.dev/provenance/v1",
        "predicate": {
            "buildDefinition": {
                "buildType": BUILD_TYPE,
                "externalParameters": {
                    "source": {"name": single(head, "Source"), "version": version,
                               "commit": commit},
                    "sourceDateEpoch": int(single(head, "Source-Date-Epoch")),
                },
                "internalParameters": {
                    "buildArchitecture": single(head, "Build-Architecture"),
                    "buildRoots": roots,
                    "sysroots": sysroots,
                    "muslRuntimes": runtimes,
                },
                "resolvedDependencies": dependencies,
            },
            # The run's metadata is empty: its fields are the day and the invocation, which a
            # rebuild does not share. It is there all the same, as attestations write it.
            "runDetails": {"builder": {"id": BUILDER}, "metadata": {}},
        },
    }


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("usage: ")[1].splitlines()[0])
    json.dump(statement(sys.argv[1]), sys.stdout, indent=2, sort_keys=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
