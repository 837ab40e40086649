#!/usr/bin/env python3
"""Writes the release's software bills of materials (CycloneDX 1.6 JSON); packaging/artefacts/
notices.py writes the notices of what the static binaries embed from the same reading.

What a static binary embeds is read off its link map: every start file and every archive that gave
the link at least one member, and the Debian package of the sysroot that holds that file
(packaging/environment/fetch_sysroot.sh) names its version, source and licence; for a binary
against a musl runtime, the Debian source package that the runtime built the file from
(packaging/environment/musl_runtime.sh). Nothing is listed by hand; a linked file that no
package of the sysroot or runtime holds fails the run.

usage:
  sbom.py static  ARCH BINARY MAP SYSROOT          the SBOM of a static binary (SYSROOT: or the
                                                   musl runtime's folder)
  sbom.py deb     ARCH DEB                         a .deb's: the packages it depends on, which it
                                                   does not embed
  sbom.py rpm     ARCH RPM STATIC_SBOM             an RPM's: what its static binary embeds
  sbom.py pacman  ARCH PACKAGE STATIC_SBOM         a pacman package's, likewise
  sbom.py image   IMAGE SBOM...                    the image index's: each platform's binary
  sbom.py feed    FORMAT FEED_ARCH ARCH PACKAGE STATIC_SBOM
                                                   an OpenWrt or Alpine package's (FORMAT ipk,
                                                   apk3 or apk2, of FEED_ARCH, that architecture's
                                                   name there): what its static binary embeds
  sbom.py licence STATIC_SBOM...                   the SPDX licence expression of a package that
                                                   holds those static binaries: the project's
                                                   licence and those of what they embed
Every SBOM goes to standard output. SOURCE_DATE_EPOCH, IFREPORT_VERSION and IFREPORT_COMMIT must
be set; the same inputs give the same bytes.
"""

import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tarfile
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "environment"))
from targets import RELEASES, TARGETS  # noqa: E402

import buildinfo  # noqa: E402

RELEASE_NUMBERS = {name: release["number"] for name, release in RELEASES.items()}

# The licence of each source package that a static binary may embed, and words that the
# package's own copyright file must hold for it: a package whose terms changed fails the run
# rather than being listed under the old ones.
LICENCES = {
    "glibc": {
        "expression": "LGPL-2.1-or-later",
        "copyright": "libc6-dev",
        "must_read": ["GNU Lesser General Public", "version 2.1 of the License, or (at your option) any later version"],
        "texts": [("LGPL-2.1", "base-files", "/usr/share/common-licenses/LGPL-2.1")],
    },
    "gcc": {
        "expression": "GPL-3.0-or-later WITH GCC-exception-3.1",
        "copyright": "gcc-{major}-base",
        "must_read": ["GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1"],
        "texts": [("GPL-3", "base-files", "/usr/share/common-licenses/GPL-3")],
    },
}


# The licence of each source package that a musl runtime is built from, its licence texts
# (as packaging/environment/musl_runtime.sh keeps them), which must hold the words, and
# which the notices carry.
BUILT_LICENCES = {
    "musl": {
        "expression": "MIT",
        "texts": ["COPYRIGHT"],
        "must_read": ["Permission is hereby granted, free of charge"],
    },
    "llvm-toolchain": {
        "expression": "Apache-2.0 WITH LLVM-exception",
        "texts": ["libcxx-LICENSE.TXT", "libcxxabi-LICENSE.TXT", "libunwind-LICENSE.TXT",
                  "compiler-rt-LICENSE.TXT"],
        "must_read": ["Apache License", "Version 2.0", "LLVM Exceptions to the Apache 2.0 License"],
    },
}


def fail(message):
    print(f"sbom.py: {message}", file=sys.stderr)
    sys.exit(1)


def environment(name):
    value = os.environ.get(name)
    if not value:
        fail(f"{name} must be set")
    return value


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def licence_key(source):
    return re.sub(r"-[0-9]+$", "", source)


class Sysroot:
    def __init__(self, folder):
        self.folder = folder
        self.root = os.path.join(folder, "root")
        self.packages = {}
        with open(os.path.join(folder, "packages")) as lines:
            for line in lines:
                name, version, source, source_version, arch, deb_sha256 = line.rstrip("\n").split("\t")
                self.packages[name] = {
                    "name": name,
                    "version": version,
                    "source": source,
                    "source_version": source_version,
                    "arch": arch,
                    "deb_sha256": deb_sha256,
                }
        self.owner = {}
        for name in self.packages:
            with open(os.path.join(folder, "files", name)) as paths:
                for path in paths:
                    self.owner[path.rstrip("\n")] = name
        with open(os.path.join(folder, "release")) as release:
            self.release = release.read().strip()
        if self.release not in RELEASE_NUMBERS:
            fail(f"{folder}: no Debian release known by the name {self.release}")

    def read(self, package, path):
        if self.owner.get(path) != package:
            fail(f"{package} holds no {path}")
        with open(self.root + path, encoding="utf-8") as file:
            return file.read()


class BuiltRuntime:
    """A runtime built from Debian source packages (packaging/environment/musl_runtime.sh):
    root/, the sources file of the source packages and their .dsc files, files/SOURCE of the paths
    each installed, licences/SOURCE/ of their texts and configuration, what of each it holds."""

    def __init__(self, folder):
        self.folder = folder
        self.root = os.path.join(folder, "root")
        with open(os.path.join(folder, "release")) as release:
            self.release = release.read().strip()
        if self.release not in RELEASE_NUMBERS:
            fail(f"{folder}: no Debian release known by the name {self.release}")
        paragraph, = buildinfo.read(os.path.join(folder, "sources"))
        self.sources, self.upstream_only = buildinfo.runtime_sources(paragraph)
        self.dsc = {}
        for sha, _, name in buildinfo.checksums(paragraph):
            source = name.split("_")[0]
            # An Upstream-Only source package was built from its upstream tarball alone.
            if name.endswith(".dsc") or (source in self.upstream_only and ".orig.tar." in name):
                self.dsc[source] = (name, sha)
        self.configuration = {}
        with open(os.path.join(folder, "configuration")) as lines:
            for line in lines:
                source, _, what = line.rstrip("\n").partition(": ")
                self.configuration[source] = what
        self.owner = {}
        for source in self.sources:
            if source not in self.configuration:
                fail(f"{folder}/configuration: nothing of what the runtime holds of {source}")
            if source not in self.dsc:
                fail(f"{folder}/sources: no .dsc of {source}")
            with open(os.path.join(folder, "files", source)) as paths:
                for path in paths:
                    self.owner[path.rstrip("\n")] = source

    def licence(self, source):
        terms = BUILT_LICENCES.get(licence_key(source))
        if terms is None:
            fail(f"no licence is known for the source package {source}")
        return terms

    def read(self, source, name):
        with open(os.path.join(self.folder, "licences", source, name), encoding="utf-8") as file:
            return file.read()

    def has(self, source, name):
        return os.path.isfile(os.path.join(self.folder, "licences", source, name))


def is_built_runtime(folder):
    return os.path.isfile(os.path.join(folder, "sources"))


def built_components(arch, map_path, runtime):
    """One component a source package the runtime was built from, with the linked files it
    installed."""
    components = {}
    root = os.path.realpath(runtime.root)
    for path in linked_files(map_path):
        if not os.path.realpath(path).startswith(root + os.sep):
            fail(f"{path} was linked, and the runtime {runtime.folder} does not hold it")
        installed = "/" + os.path.relpath(path, runtime.root)
        source = runtime.owner.get(installed)
        if source is None:
            fail(f"{installed} was linked, and no source package of the runtime installed it")
        version = runtime.sources[source]
        dsc, dsc_sha = runtime.dsc[source]
        component = components.setdefault(source, {
            "type": "library",
            "bom-ref": f"{source}@{version}?arch=source",
            "name": source,
            "version": version,
            "licenses": [{"expression": runtime.licence(source)["expression"]}],
            "purl": purl(source, version, "source", runtime.release),
            "properties": [
                {"name": "debian:source", "value": f"{source} {version}"},
                {"name": "debian:release", "value": runtime.release},
            ] + ([
                {"name": "debian:orig-sha256", "value": f"{dsc} {dsc_sha}"},
                {"name": "ifreport:debian-changes",
                 "value": "not applied: built from the upstream tarball alone, as the archive serves no .dsc"},
            ] if source in runtime.upstream_only else [
                {"name": "debian:dsc-sha256", "value": f"{dsc} {dsc_sha}"},
            ]) + [
                {"name": "ifreport:built",
                 "value": f"{TARGETS[arch]['float']} float, by packaging/environment/musl_runtime.sh"},
                {"name": "ifreport:configuration", "value": runtime.configuration[source]},
            ],
            "components": [],
        })
        component["components"].append({
            "type": "file",
            "bom-ref": f"{component['bom-ref']}#{installed}",
            "name": installed,
            "hashes": [{"alg": "SHA-256", "content": sha256_of(path)}],
            "properties": [{"name": "debian:source", "value": source}],
        })
    return list(components.values())


# An input section in lld's link map: the file, or the archive and its member, it came from.
LLD_INPUT = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+\d+\s+(/[^\s(:]+)(\([^)]*\))?:\(")


def linked_files(map_path):
    """The files that went into the executable: the objects the linker loaded and the archives
    that gave it a member, in the link map's order, as absolute, normalised paths; files of the
    build itself (relative paths) are left out. GNU ld's map lists what it loaded; lld's (the
    musl builds'), the input sections it kept, each with its file."""
    loaded, contributing = [], set()
    in_members = False
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        first = lines.readline()
        if re.match(r"^\s*VMA\s+LMA\s+Size\s+Align\s+Out\s+In\s+Symbol", first):
            for line in lines:
                match = LLD_INPUT.match(line)
                if match:
                    path = os.path.normpath(match.group(1))
                    if path not in loaded:
                        loaded.append(path)
                    contributing.add(path)
        lines.seek(0)
        for line in lines:
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and re.match(r"^(Discarded input sections|Allocating common symbols|Memory Configuration)", line):
                in_members = False
            if in_members:
                member = re.match(r"^(\S+\.a)\(", line)
                if member:
                    contributing.add(os.path.normpath(member.group(1)))
            load = re.match(r"^LOAD (\S+)$", line.rstrip("\n"))
            if load:
                loaded.append(os.path.normpath(load.group(1)))
    files = []
    for path in loaded:
        if not os.path.isabs(path):
            continue
        if path.endswith(".a") and path not in contributing:
            continue
        if path not in files:
            files.append(path)
    if not files:
        fail(f"{map_path} names no linked file")
    return files


def purl(source, version, arch, release):
    return (f"pkg:deb/debian/{source}@{version.replace('+', '%2B').replace(':', '%3A')}"
            f"?arch={arch}&distro=debian-{RELEASE_NUMBERS[release]}")


def embedded_components(arch, map_path, sysroot):
    """One component a source package, each holding the linked files of its binary packages."""
    components = {}
    for path in linked_files(map_path):
        real = os.path.realpath(path)
        root = os.path.realpath(sysroot.root)
        if not real.startswith(root + os.sep):
            fail(f"{path} was linked, and no package of the sysroot {sysroot.folder} holds it")
        installed = "/" + os.path.relpath(path, sysroot.root)
        name = sysroot.owner.get(installed)
        if name is None:
            fail(f"{installed} was linked, and no package of the sysroot holds it")
        package = sysroot.packages[name]
        source = package["source"]
        if licence_key(source) not in LICENCES:
            fail(f"no licence is known for the source package {source}")
        component = components.setdefault(source, {
            "type": "library",
            "bom-ref": f"{source}@{package['source_version']}?arch={package['arch']}",
            "name": source,
            "version": package["source_version"],
            "licenses": [{"expression": LICENCES[licence_key(source)]["expression"]}],
            "purl": purl(source, package["source_version"], package["arch"], sysroot.release),
            "properties": [],
            "components": [],
        })
        label = f"{name} {package['version']} {package['arch']}"
        if {"name": "debian:package", "value": label} not in component["properties"]:
            component["properties"].append({"name": "debian:package", "value": label})
            component["properties"].append({"name": "debian:package-sha256",
                                            "value": f"{name} {package['deb_sha256']}"})
        component["components"].append({
            "type": "file",
            "bom-ref": f"{component['bom-ref']}#{installed}",
            "name": installed,
            "hashes": [{"alg": "SHA-256", "content": sha256_of(path)}],
            "properties": [{"name": "debian:package", "value": name}],
        })
    for component in components.values():
        component["properties"].insert(0, {"name": "debian:source",
                                           "value": f"{component['name']} {component['version']}"})
        component["properties"].insert(1, {"name": "debian:release", "value": sysroot.release})
    return list(components.values())


def project(kind, name, hashes, properties):
    commit = environment("IFREPORT_COMMIT")
    return {
        "type": kind,
        "bom-ref": f"ifreport:{name}",
        "name": "ifreport",
        "version": environment("IFREPORT_VERSION"),
        "description": name,
        "licenses": [{"license": {"id": "MIT"}}],
        "hashes": hashes,
        "properties": [{"name": "ifreport:commit", "value": commit}] + properties,
    }


def bom(component, components, dependencies):
    epoch = int(environment("SOURCE_DATE_EPOCH"))
    timestamp = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    content = {
        "metadata": {"timestamp": timestamp, "component": component},
        "components": components,
        "dependencies": [{"ref": component["bom-ref"], "dependsOn": dependencies}]
                        + [{"ref": ref} for ref in dependencies],
    }
    document = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, "ifreport-sbom:" + json.dumps(
            {"bomFormat": "CycloneDX", "specVersion": "1.6", "version": 1, **content}, sort_keys=True))),
        "version": 1,
        **content,
    }
    return json.dumps(document, indent=2) + "\n"


def file_hash(path):
    return [{"alg": "SHA-256", "content": sha256_of(path)}]


def static_sbom(arch, binary, map_path, folder):
    if is_built_runtime(folder):
        components = built_components(arch, map_path, BuiltRuntime(folder))
    else:
        components = embedded_components(arch, map_path, Sysroot(folder))
    component = project("application", f"static binary ifreport-{arch}", file_hash(binary),
                        [{"name": "debian:architecture", "value": arch}])
    return bom(component, components, [c["bom-ref"] for c in components])


def licence(static_sboms):
    """The project's licence and those of what the binaries embed, as their SBOMs give them, in
    the order they first appear: the licence of each package that holds them."""
    expressions = ["MIT"]
    for path in static_sboms:
        with open(path) as file:
            components = json.load(file)["components"]
        for component in components:
            for entry in component.get("licenses", []):
                expression = entry.get("expression") or entry.get("license", {}).get("id")
                if expression and expression not in expressions:
                    expressions.append(expression)
    return " AND ".join(expressions)


def deb_sbom(arch, deb):
    fields = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], check=True, capture_output=True,
                            text=True).stdout.strip()
    release = TARGETS[arch]["deb"]
    components = []
    for clause in fields.split(","):
        match = re.match(r"^\s*([a-z0-9][a-z0-9+.-]*)(?:\s*\(\s*(>=|<=|>>|<<|=)\s*([^)\s]+)\s*\))?\s*$", clause)
        if not match:
            fail(f"{deb}: a dependency that is not one package: {clause}")
        name = match.group(1)
        # Not embedded: the system the package is installed on provides it, in any version
        # that the relation allows.
        component = {
            "type": "library",
            "bom-ref": f"{name}?arch={arch}",
            "name": name,
            "scope": "required",
            "description": f"provided by the system: Depends {clause.strip()}",
            "purl": f"pkg:deb/debian/{name}?arch={arch}&distro=debian-{RELEASE_NUMBERS[release]}",
            "properties": [{"name": "debian:depends", "value": clause.strip()}],
        }
        components.append(component)
    component = project("application", f"Debian package {os.path.basename(deb)}", file_hash(deb),
                        [{"name": "debian:architecture", "value": arch}])
    return bom(component, components, [c["bom-ref"] for c in components])


def wrapper_sbom(kind, arch, package, static, properties=()):
    """The SBOM of a package that holds the static binary: what that binary embeds."""
    with open(static) as file:
        embedded = json.load(file)
    component = project("application", f"{kind} {os.path.basename(package)}", file_hash(package),
                        [{"name": "debian:architecture", "value": arch},
                         {"name": "ifreport:embeds", "value": "/usr/bin/ifreport, SHA-256 "
                          + embedded["metadata"]["component"]["hashes"][0]["content"]}] + list(properties))
    components = embedded["components"]
    return bom(component, components, [c["bom-ref"] for c in components])


FEED_FORMATS = {
    "ipk": ("OpenWrt package", "openwrt:architecture"),
    "apk3": ("OpenWrt apk v3 package", "openwrt:architecture"),
    "apk2": ("Alpine apk package", "alpine:architecture"),
}


def feed_sbom(kind, feed_arch, arch, package, static):
    """The SBOM of a package of an OpenWrt feed or an Alpine repository, which holds the static
    binary: named with the architecture of its feed, since apk packages' names carry none."""
    if kind not in FEED_FORMATS:
        fail(f"no feed format {kind}")
    title, property_name = FEED_FORMATS[kind]
    return wrapper_sbom(f"{title} for {feed_arch}", arch, package, static,
                        [{"name": property_name, "value": feed_arch}])


def image_sbom(image, statics):
    with tarfile.open(image) as archive:
        index = json.load(archive.extractfile("./index.json"))
    components, dependencies = [], []
    for path in statics:
        with open(path) as file:
            embedded = json.load(file)
        binary = embedded["metadata"]["component"]
        arch = next(p["value"] for p in binary["properties"] if p["name"] == "debian:architecture")
        platform = {
            "type": "application",
            "bom-ref": f"ifreport:image-platform-{arch}",
            "name": "ifreport",
            "version": binary["version"],
            "description": f"/ifreport of the {arch} image",
            "hashes": binary["hashes"],
            "properties": [{"name": "debian:architecture", "value": arch}],
            "components": embedded["components"],
        }
        components.append(platform)
        dependencies.append(platform["bom-ref"])
    component = project("container", "OCI image index ifreport-oci.tar", file_hash(image),
                        [{"name": "oci:index-digest", "value": index["manifests"][0]["digest"]}])
    return bom(component, components, dependencies)


def main(arguments):
    if len(arguments) < 1:
        fail("usage: see the head of this file")
    kind, rest = arguments[0], arguments[1:]
    shapes = {"static": 4, "deb": 2, "rpm": 3, "pacman": 3, "feed": 5}
    if kind in shapes and len(rest) != shapes[kind] or kind == "image" and len(rest) < 2:
        fail(f"usage of {kind}: see the head of this file")
    if kind == "static":
        sys.stdout.write(static_sbom(*rest))
    elif kind == "deb":
        sys.stdout.write(deb_sbom(*rest))
    elif kind == "rpm":
        sys.stdout.write(wrapper_sbom("RPM", *rest))
    elif kind == "pacman":
        sys.stdout.write(wrapper_sbom("pacman package", *rest))
    elif kind == "feed":
        sys.stdout.write(feed_sbom(*rest))
    elif kind == "image":
        sys.stdout.write(image_sbom(rest[0], rest[1:]))
    elif kind == "licence" and rest:
        print(licence(rest))
    else:
        fail(f"no SBOM of the kind {kind}")


if __name__ == "__main__":
    main(sys.argv[1:])
