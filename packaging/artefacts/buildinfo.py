#!/usr/bin/env python3
"""Reads a release's buildinfo (packaging/artefacts/buildinfo.sh), for the provenance and the
rebuild: deb822 paragraphs, the first of the source and its artefacts, then one for each build
root, sysroot and musl runtime. It is also the one reader of a runtime's sources
(packaging/environment/musl_runtime.sh writes them as the buildinfo records them).

usage:
  buildinfo.py field BUILDINFO NAME   the value of NAME in the first paragraph
  buildinfo.py pins BUILDINFO FOLDER  writes the lists that packaging/release.sh takes with
                                      IFREPORT_PINS into FOLDER: root-RELEASE and
                                      sysroot-RELEASE-ARCH, a line a package (name, architecture,
                                      version, SHA-256, size), and runtime-ARCH, the runtime's
                                      paragraph after its Release; prints a line "KIND RELEASE
                                      ARCH FILE" for each (KIND root, sysroot or runtime; ARCH
                                      the build architecture for a root)
  buildinfo.py files BUILDINFO        a line "KIND RELEASE FILE" for every file that the roots,
                                      sysroots (KIND deb) and runtimes (KIND source) were made
                                      of, and "artefact - FILE" for every artefact
  buildinfo.py artefacts BUILDINFO    a line "SHA256 SIZE FILE" for every artefact
  buildinfo.py sources SOURCES        a line "PACKAGE VERSION FROM" for every source package of a
                                      runtime's sources file (or runtime-ARCH of pins), FROM
                                      "upstream" for one built from its upstream tarball alone,
                                      else "dsc"
"""

import os
import re
import sys


def fail(message):
    sys.exit(f"buildinfo.py: {message}")


def paragraphs(text):
    """Each deb822 paragraph as a dict of field to its lines (the first, then the continuations)."""
    result = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields = {}
        name = None
        for line in block.splitlines():
            if line.startswith(" "):
                if name is None:
                    fail(f"a continuation line before any field: {line!r}")
                fields[name].append(line.strip())
            else:
                name, _, value = line.partition(":")
                fields[name] = [value.strip()] if value.strip() else []
        result.append(fields)
    return result


def single(fields, name):
    values = fields.get(name)
    if not values or len(values) != 1:
        fail(f"no single {name} field")
    return values[0]


def checksums(fields):
    """(sha256, size, file name) of each line of Checksums-Sha256."""
    rows = []
    for line in fields.get("Checksums-Sha256", []):
        parts = line.split()
        if len(parts) != 3 or not re.fullmatch(r"[0-9a-f]{64}", parts[0]):
            fail(f"not a checksum line: {line!r}")
        rows.append((parts[0], int(parts[1]), parts[2]))
    return rows


def runtime_sources(fields):
    """A runtime's source packages: a dict of each to its version (Sources), and the set of those
    built from their upstream tarball alone (Upstream-Only)."""
    versions = {}
    for entry in fields.get("Sources", []):
        match = re.fullmatch(r"(\S+) \(= ([^)]+)\),?", entry)
        if not match:
            fail(f"not a source package: {entry!r}")
        versions[match.group(1)] = match.group(2)
    upstream = set(" ".join(fields.get("Upstream-Only", [])).split())
    if not versions or not upstream <= set(versions):
        fail(f"Upstream-Only names {sorted(upstream - set(versions))}, which Sources does not list")
    return versions, upstream


def packages(fields, listing):
    """(name, architecture, version, SHA-256, size) of each package of a root's or sysroot's list."""
    files = {name: (sha, size) for sha, size, name in checksums(fields)}
    rows = []
    for entry in fields.get(listing, []):
        match = re.fullmatch(r"([^:\s]+):(\S+) \(= ([^)]+)\),?", entry)
        if not match:
            fail(f"not a package of {listing}: {entry!r}")
        name, arch, version = match.groups()
        deb = f"{name}_{re.sub(r'^[0-9]+:', '', version)}_{arch}.deb"
        if deb not in files:
            fail(f"no SHA-256 of {deb}")
        rows.append((name, arch, version) + files[deb])
    if len(rows) != len(files):
        fail(f"{listing} and Checksums-Sha256 do not list the same packages")
    return rows


def read(path):
    with open(path, encoding="utf-8") as f:
        return paragraphs(f.read())


def lists(path):
    """Each root's, sysroot's and runtime's packages: a dict of (KIND, RELEASE, ARCH) to a dict of
    package (with its architecture, for a root's or a sysroot's) to version."""
    head, *rest = read(path)
    build_arch = single(head, "Build-Architecture")
    result = {}
    for fields in rest:
        if "Build-Root" in fields:
            key = ("root", single(fields, "Build-Root"), build_arch)
            rows = packages(fields, "Installed-Build-Depends")
        elif "Sysroot" in fields:
            key = ("sysroot", single(fields, "Release"), single(fields, "Sysroot"))
            rows = packages(fields, "Packages")
        elif "Runtime" in fields:
            key = ("runtime", single(fields, "Release"), single(fields, "Runtime"))
            versions, _ = runtime_sources(fields)
            result[key] = {f"{name} (source)": version for name, version in versions.items()}
            continue
        else:
            fail(f"a paragraph of no known kind: {sorted(fields)}")
        result[key] = {(name if arch in ("all", key[2]) else f"{name}:{arch}"): version
                       for name, arch, version, _, _ in rows}
    return result


def moves(record, other):
    """(PACKAGE, RECORDED, OTHERS, (KIND, RELEASE, ARCH)) for every package of a root, sysroot or
    runtime whose version in OTHER, a later buildinfo, is not RECORD's ("-" where one of them
    lacks it)."""
    recorded, today = lists(record), lists(other)
    result = []
    for key in sorted(set(recorded) | set(today)):
        was, now = recorded.get(key, {}), today.get(key, {})
        for package in sorted(set(was) | set(now)):
            if was.get(package) != now.get(package):
                result.append((package, was.get(package, "-"), now.get(package, "-"), key))
    return result


def write_pins(path, folder):
    head, *rest = read(path)
    build_arch = single(head, "Build-Architecture")
    with open(path, encoding="utf-8") as f:
        blocks = re.split(r"\n\s*\n", f.read().strip())[1:]
    for fields, block in zip(rest, blocks):
        if "Build-Root" in fields:
            release, arch, kind = single(fields, "Build-Root"), build_arch, "root"
            name = f"root-{release}"
            text = "".join(" ".join(map(str, row)) + "\n" for row in packages(fields, "Installed-Build-Depends"))
        elif "Sysroot" in fields:
            release, arch, kind = single(fields, "Release"), single(fields, "Sysroot"), "sysroot"
            name = f"sysroot-{release}-{arch}"
            text = "".join(" ".join(map(str, row)) + "\n" for row in packages(fields, "Packages"))
        elif "Runtime" in fields:
            release, arch, kind = single(fields, "Release"), single(fields, "Runtime"), "runtime"
            name = f"runtime-{arch}"
            lines = block.splitlines()
            if not lines[1].startswith("Release: "):
                fail(f"the paragraph of runtime {arch} does not begin with its Release")
            text = "\n".join(lines[2:]) + "\n"
        else:
            fail(f"a paragraph of no known kind: {sorted(fields)}")
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(text)
        print(kind, release, arch, os.path.join(folder, name))


def files(path):
    head, *rest = read(path)
    for _, _, name in checksums(head):
        print("artefact", "-", name)
    for fields in rest:
        if "Build-Root" in fields:
            kind, release = "deb", single(fields, "Build-Root")
        else:
            kind = "source" if "Runtime" in fields else "deb"
            release = single(fields, "Release")
        for _, _, name in checksums(fields):
            print(kind, release, name)


def artefacts(path):
    for sha256, size, name in checksums(read(path)[0]):
        print(sha256, size, name)


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "field":
        print(single(read(arguments[1])[0], arguments[2]))
    elif len(arguments) == 2 and arguments[0] == "files":
        files(arguments[1])
    elif len(arguments) == 2 and arguments[0] == "artefacts":
        artefacts(arguments[1])
    elif len(arguments) == 2 and arguments[0] == "sources":
        paragraph, *others = read(arguments[1])
        if others:
            fail(f"{arguments[1]} is not one paragraph")
        versions, upstream = runtime_sources(paragraph)
        for package, version in versions.items():
            print(package, version, "upstream" if package in upstream else "dsc")
    elif len(arguments) == 3 and arguments[0] == "pins":
        write_pins(arguments[1], arguments[2])
    else:
        sys.exit(__doc__.split("usage:\n")[1])


if __name__ == "__main__":
    main(sys.argv[1:])
