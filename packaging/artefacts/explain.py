#!/usr/bin/env python3
"""Judges a rebuild of a recorded release by the bytes of the files it built. RECORD is the
release's record (releases/VERSION/: its buildinfo, provenance and SHA256SUMS); BUILT the folder
that the rebuild wrote, with today's versions where the archive no longer serves the recorded
ones; TABLES the release's own packaging/environment/, whose tables say what each artefact is made
of.

Prints, a line each:
  moved PACKAGE RECORDED TODAY (KIND RELEASE ARCH)   a package whose version is not the record's
  same FILE                    the record's bytes
  moved-input FILE PACKAGE...  other bytes, and moved packages among its inputs: the static
                               binary and .deb of an architecture are made of the root and the
                               sysroot or musl runtime of their release; its notices, SBOMs and
                               packages, the image and the source tarball also of the packaging
                               root
  recorded-moves FILE          the buildinfo, the provenance or SHA256SUMS, which record the
                               versions and the artefacts' checksums, and differ in those fields
                               alone, field by field
  unexplained FILE WHY         any other difference, a missing or an extra file
The last line is the verdict; the exit status is non-zero on any unexplained difference. The
built buildinfo's own claims count for nothing: each artefact's bytes are read from BUILT.

usage: explain.py RECORD BUILT TABLES
"""

import json
import os
import re
import runpy
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import buildinfo  # noqa: E402
from sbom import sha256_of as sha256  # noqa: E402


def fail(message):
    sys.exit(f"explain.py: {message}")


def tables(folder):
    """TARGETS and PACKAGING of the release's own tables, read by its targets.py."""
    names = runpy.run_path(os.path.join(folder, "targets.py"))
    return names["TARGETS"], names["PACKAGING"]


def static_inputs(target, build_arch):
    """The roots, sysroots and runtimes that an architecture's static binary is made of."""
    release = target["runtime_release"]
    if target["runtime_kind"] == "glibc":
        return {("root", release, build_arch), ("sysroot", release, target["arch"])}
    return {("root", release, build_arch), ("runtime", release, target["arch"]), ("sysroot", release, "amd64")}


def inputs(name, targets, packaging, build_arch):
    """What the artefact NAME is made of, as (KIND, RELEASE, ARCH) keys of the buildinfo."""
    match = re.fullmatch(r"ifreport-([a-z0-9]+)", name)
    if match and match.group(1) in targets:
        return static_inputs(targets[match.group(1)], build_arch)
    match = re.fullmatch(r"ifreport_[^_]+_([a-z0-9]+)\.deb", name)
    if match and match.group(1) in targets and targets[match.group(1)]["deb"] != "-":
        release = targets[match.group(1)]["deb"]
        return {("root", release, build_arch), ("sysroot", release, match.group(1))}
    # Made in the packaging root, of one static binary or of them all (the image, the feeds'
    # indexes); its name alone does not always say which, so all of them count.
    every = set().union(*(static_inputs(t, build_arch) for t in targets.values()))
    every |= {("root", t["deb"], build_arch) for t in targets.values() if t["deb"] != "-"}
    every |= {("sysroot", t["deb"], t["arch"]) for t in targets.values() if t["deb"] != "-"}
    return every | {("root", packaging, build_arch)}


def package_of(entry):
    """The package that a line of a buildinfo's list names: NAME:ARCH (= VERSION), NAME (=
    VERSION), or a checksum line of NAME_VERSION_ARCH.deb or a source package's file."""
    parts = entry.split()
    if len(parts) == 3 and re.fullmatch(r"[0-9a-f]{64}", parts[0]):
        return parts[2].split("_")[0]
    return re.split(r"[: ]", entry, maxsplit=1)[0]


def compare_buildinfo(record, built, moved_names, differing):
    """Field by field: each list may differ only in lines of the moved packages, the head's
    checksums only in those of the artefacts that differ."""
    with open(record, encoding="utf-8") as f:
        was = buildinfo.paragraphs(f.read())
    with open(built, encoding="utf-8") as f:
        now = buildinfo.paragraphs(f.read())
    if len(was) != len(now):
        return [f"{len(now)} paragraphs, the record {len(was)}"]
    faults = []
    for index, (old, new) in enumerate(zip(was, now)):
        if list(old) != list(new):
            faults.append(f"paragraph {index + 1} has the fields {list(new)}, the record {list(old)}")
            continue
        for field in old:
            if old[field] == new[field]:
                continue
            if index == 0 and field == "Checksums-Sha256":
                allowed = lambda line: line.split()[-1] in differing  # noqa: E731
            elif index > 0 and field in ("Installed-Build-Depends", "Packages", "Sources", "Checksums-Sha256"):
                allowed = lambda line: package_of(line) in moved_names  # noqa: E731
            else:
                faults.append(f"paragraph {index + 1}, {field}: {' '.join(new[field])!r}, the record {' '.join(old[field])!r}")
                continue
            left = sorted(line for line in old[field] if not allowed(line))
            right = sorted(line for line in new[field] if not allowed(line))
            if left != right:
                extra = sorted(set(right) - set(left)) or sorted(set(left) - set(right))
                faults.append(f"paragraph {index + 1}, {field}: differs beyond the moved versions, in {extra[:3]}")
    return faults


def dependency_package(entry):
    """The Debian package that a resolved dependency of the provenance is a file of."""
    match = re.match(r"pkg:deb/debian/([^@]+)@", entry.get("uri", ""))
    return match.group(1) if match else entry.get("name")


def compare_provenance(record, built, moved_names, differing):
    """Field by field: the subjects may differ only in the digests of the files that differ, the
    resolved dependencies only in the moved packages; everything else must be the record's."""
    with open(record, encoding="utf-8") as f:
        was = json.load(f)
    with open(built, encoding="utf-8") as f:
        now = json.load(f)
    faults = []
    old_subjects = {s["name"]: s for s in was.get("subject", [])}
    new_subjects = {s["name"]: s for s in now.get("subject", [])}
    if set(old_subjects) != set(new_subjects):
        faults.append(f"subjects {sorted(set(old_subjects) ^ set(new_subjects))} are not both's")
    for name in set(old_subjects) & set(new_subjects):
        if old_subjects[name] != new_subjects[name] and name not in differing:
            faults.append(f"subject {name}: another digest, and its file is the record's")
    try:
        old_deps = was["predicate"]["buildDefinition"]["resolvedDependencies"]
        new_deps = now["predicate"]["buildDefinition"]["resolvedDependencies"]
    except (KeyError, TypeError):
        return faults + ["no predicate.buildDefinition.resolvedDependencies"]

    def kept(entries):
        return sorted(json.dumps(e, sort_keys=True) for e in entries if dependency_package(e) not in moved_names)
    if kept(old_deps) != kept(new_deps):
        faults.append("resolvedDependencies differ beyond the moved packages")
    rest_old, rest_new = json.loads(json.dumps(was)), json.loads(json.dumps(now))
    for statement in (rest_old, rest_new):
        statement.pop("subject", None)
        statement["predicate"]["buildDefinition"].pop("resolvedDependencies", None)
    if rest_old != rest_new:
        faults.append("fields other than the subjects and the resolved dependencies differ")
    return faults


def sums(path):
    result = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            digest, _, name = line.rstrip("\n").partition(" ")
            result[name.lstrip(" *")] = digest
    return result


def main(arguments):
    if len(arguments) != 3:
        fail("usage: explain.py RECORD BUILT TABLES")
    record, built, table_folder = arguments
    version = os.path.basename(os.path.normpath(record))
    info, provenance = f"ifreport-{version}.buildinfo", f"ifreport-{version}.provenance.json"
    recording = {info, provenance, "SHA256SUMS"}
    for name in recording:
        for folder in (record, built):
            if not os.path.isfile(os.path.join(folder, name)):
                fail(f"{folder} has no {name}")
    targets, packaging = tables(table_folder)
    record_info = os.path.join(record, info)
    built_info = os.path.join(built, info)
    build_arch = buildinfo.single(buildinfo.read(record_info)[0], "Build-Architecture")

    moves = buildinfo.moves(record_info, built_info)
    moved_keys = {}
    for package, _, _, key in moves:
        moved_keys.setdefault(key, []).append(package.split(" ")[0].split(":")[0])
    moved_names = {name for names in moved_keys.values() for name in names}
    for package, was, now, key in moves:
        print("moved", package, was, now, f"({' '.join(key)})")

    recorded = {name: sha for sha, _, name in buildinfo.checksums(buildinfo.read(record_info)[0])}
    claimed = {name: sha for sha, _, name in buildinfo.checksums(buildinfo.read(built_info)[0])}
    unexplained, same, explained, differing = [], [], [], set()
    for name in sorted(set(recorded) | set(claimed)):
        path = os.path.join(built, name)
        if name not in recorded:
            unexplained.append((name, "built, and the record has no such artefact"))
            continue
        if not os.path.isfile(path):
            unexplained.append((name, "the record's, and not built"))
            continue
        actual = sha256(path)
        if claimed.get(name) != actual:
            unexplained.append((name, "the built buildinfo claims other bytes than the file's"))
        if actual == recorded[name]:
            same.append(name)
            continue
        differing.add(name)
        causes = sorted({p for key in inputs(name, targets, packaging, build_arch) for p in moved_keys.get(key, [])})
        if causes:
            explained.append((name, causes))
        else:
            unexplained.append((name, "other bytes, and none of its inputs moved"))

    record_sums = sums(os.path.join(record, "SHA256SUMS"))
    if not moves:
        for name in sorted(recording):
            if sha256(os.path.join(built, name)) == sha256(os.path.join(record, name)):
                same.append(name)
            else:
                unexplained.append((name, "other bytes, and no package moved"))
        if record_sums.get(info) != sha256(os.path.join(record, info)) or \
                record_sums.get(provenance) != sha256(os.path.join(record, provenance)):
            unexplained.append(("SHA256SUMS", "the record's SHA256SUMS does not list its own buildinfo and provenance"))
    else:
        checks = {
            info: compare_buildinfo(record_info, built_info, moved_names, differing),
            provenance: compare_provenance(os.path.join(record, provenance), os.path.join(built, provenance),
                                           moved_names, differing | {info}),
        }
        built_sums = sums(os.path.join(built, "SHA256SUMS"))
        faults = []
        if set(record_sums) != set(built_sums):
            faults.append(f"lists {sorted(set(record_sums) ^ set(built_sums))} not both")
        for name in set(record_sums) & set(built_sums):
            if record_sums[name] != built_sums[name] and name not in differing | {info, provenance}:
                faults.append(f"the line of {name}, whose bytes are the record's")
        checks["SHA256SUMS"] = faults
        for name, faults in sorted(checks.items()):
            if faults:
                unexplained.extend((name, fault) for fault in faults)
            else:
                print("recorded-moves", name)
    for name in sorted(same):
        print("same", name)
    for name, causes in explained:
        print("moved-input", name, *causes)
    for name, why in unexplained:
        print("unexplained", name, why)
    if unexplained:
        print(f"explain.py: {len({n for n, _ in unexplained})} files differ from the record of {version}"
              f" without a moved package to explain them: {' '.join(sorted({n for n, _ in unexplained}))}")
        return 1
    if moves:
        print(f"explain.py: {version} rebuilt with {len(moves)} package versions moved since its record;"
              f" {len(same)} files the record's, {len(explained)} changed by the moved packages")
    else:
        print(f"explain.py: {version} rebuilt bit for bit: all {len(same)} files the record's")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
