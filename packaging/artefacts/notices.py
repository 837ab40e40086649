#!/usr/bin/env python3
"""Writes the notices shipped with a static binary: what it embeds, as its SBOM names it
(packaging/artefacts/sbom.py reads the link map and the sysroot or runtime), each library's
licence and exact source, how to build or relink it again, and the licence texts.

usage: notices.py ARCH MAP SYSROOT   (SYSROOT: or the musl runtime's folder), to standard output
IFREPORT_COMMIT must be set; the same inputs give the same bytes.
"""

import os
import re
import sys
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sbom import (LICENCES, RELEASES, TARGETS, BuiltRuntime, Sysroot, built_components,  # noqa: E402
                  embedded_components, environment, fail, is_built_runtime, licence_key)


def buildinfo_name():
    """The release's buildinfo, as packaging/artefacts/buildinfo.sh names it."""
    return f"ifreport-{environment('IFREPORT_VERSION')}.buildinfo"


def built_notices(arch, map_path, folder):
    runtime = BuiltRuntime(folder)
    components = built_components(arch, map_path, runtime)
    out = [f"ifreport-{arch}, the static ifreport for {arch}, {TARGETS[arch]['float']} float, holds code of the",
           "libraries below, built from Debian's source packages and linked into it. They keep their",
           "own licences; their texts follow.", ""]
    texts = []
    for component in components:
        terms = runtime.licence(component["name"])
        dsc = runtime.dsc[component["name"]]
        out.append(f"{component['name']} {component['version']} ({terms['expression']})")
        if component["name"] in runtime.upstream_only:
            out.append(f"  built from the upstream tarball of the Debian source package {component['name']}")
            out.append(f"  {component['version']} ({runtime.release}) alone: the archive served neither its .dsc nor")
            out.append("  Debian's changes,")
        else:
            out.append(f"  built from the Debian source package {component['name']} {component['version']}"
                       f" ({runtime.release}),")
        out.append(f"  {dsc[0]} of SHA-256 {dsc[1]}")
        out += textwrap.wrap(f"configured: {runtime.configuration[component['name']]}", 94,
                             initial_indent="  ", subsequent_indent="  ")
        out.append(f"  linked: {', '.join(f['name'] for f in component['components'])}")
        out.append(f"  exact source: `apt-get source {component['name']}={component['version']}` from a")
        out.append(f"  Debian archive that holds {runtime.release}")
        out.append("")
        for name in terms["texts"]:
            text = runtime.read(component["name"], name)
            for words in terms["must_read"]:
                if words not in " ".join(text.split()):
                    fail(f"{name} of {component['name']} no longer reads \"{words}\"")
            texts.append((f"{name.replace('-LICENSE.TXT', '/LICENSE.TXT')} of the source package "
                          f"{component['name']} {component['version']}", text))
        if runtime.has(component["name"], "copyright"):
            texts.append((f"The Debian copyright file of the source package {component['name']} {component['version']}",
                          runtime.read(component["name"], "copyright")))
    preset = TARGETS[arch]["preset"]
    llvm = RELEASES[runtime.release]["llvm"]
    out += [
        "Building it again",
        "",
        "ifreport is free software (MIT); its source is the commit " + environment("IFREPORT_COMMIT") + ".",
        f"`packaging/environment/static_build.sh --pins {buildinfo_name()} {arch}` in that source, as",
        "root, with the release's buildinfo of that name beside it, builds the runtime from these very",
        f"source packages with Debian {runtime.release}'s clang-{llvm}, lld-{llvm} and llvm-{llvm}, at the versions that",
        "the buildinfo records (packaging/environment/musl_runtime.sh), for as long as the archive",
        "serves them (it names any that it no longer serves), and this binary against it, bit for bit",
        "once stripped. To link another build of these libraries, lay it out as that script does",
        "(a folder that holds the sysroot as root/, with its sources and files/ lists) and configure",
        f"with `cmake --preset {preset} -DIFREPORT_SYSROOT=/path/to/that/folder`.",
        "",
    ]
    for title, text in texts:
        out += ["=" * 78, title, "=" * 78, "", text.rstrip("\n"), ""]
    return "\n".join(out)


def notices(arch, map_path, folder):
    if is_built_runtime(folder):
        return built_notices(arch, map_path, folder)
    sysroot = Sysroot(folder)
    components = embedded_components(arch, map_path, sysroot)
    linked = [f["name"] for c in components for f in c["components"]]
    libc_folder = os.path.dirname(next(n for n in linked if n.endswith("/libc.a"))).lstrip("/")
    gcc_folder = os.path.dirname(next(n for n in linked if n.endswith("/libstdc++.a"))).lstrip("/")
    gcc_major = next(re.sub(r"^gcc-", "", c["name"]) for c in components if licence_key(c["name"]) == "gcc")
    out = [f"ifreport-{arch}, the static ifreport for {arch}, holds code of the libraries below, linked",
           "into it from Debian's packages for that architecture. They keep their own licences; their",
           "texts follow.", ""]
    texts, copyrights = [], []
    for component in components:
        terms = LICENCES[licence_key(component["name"])]
        packages = [p["value"] for p in component["properties"] if p["name"] == "debian:package"]
        out.append(f"{component['name']} {component['version']} ({component['licenses'][0]['expression']})")
        out.append(f"  from the Debian packages {', '.join(packages)} ({sysroot.release})")
        out.append(f"  linked: {', '.join(f['name'] for f in component['components'])}")
        out.append(f"  exact source: the Debian source package {component['name']} {component['version']},")
        out.append(f"  as `apt-get source {component['name']}={component['version']}` fetches it from a")
        out.append(f"  Debian archive that holds {sysroot.release}")
        out.append("")
        copyright_package = terms["copyright"].format(major=gcc_major)
        copyright = sysroot.read(copyright_package, f"/usr/share/doc/{copyright_package}/copyright")
        for words in terms["must_read"]:
            if words not in " ".join(copyright.split()):
                fail(f"the copyright file of {copyright_package} no longer reads \"{words}\"")
        copyrights.append((copyright_package, copyright))
        for title, package, path in terms["texts"]:
            if title not in [t[0] for t in texts]:
                texts.append((title, f"{path} of {package} {sysroot.packages[package]['version']}",
                              sysroot.read(package, path)))
    preset = TARGETS[arch]["preset"]
    out += [
        "Relinking against a modified glibc",
        "",
        "ifreport is free software (MIT); its source is the commit " + environment("IFREPORT_COMMIT") + ".",
        f"`packaging/environment/static_build.sh --pins {buildinfo_name()} {arch}` in that source, as",
        "root, with the release's buildinfo of that name beside it, builds this binary again in a root",
        f"of Debian {sysroot.release} with its compiler for this architecture, from these very packages at",
        "the versions that the buildinfo records, for as long as the archive serves them (it names any",
        "that it no longer serves), bit for bit once stripped. To link your own glibc instead, install",
        "it into a sysroot laid out as",
        "Debian's (headers in usr/include,",
        f"libc.a and the start files in {libc_folder}, libstdc++ and libgcc in",
        f"{gcc_folder}) and configure with",
        f"`cmake --preset {preset} -DIFREPORT_SYSROOT=/path/to/that/folder` (the folder that holds",
        f"the sysroot as root/), then `cmake --build build-{preset}`.",
        "",
    ]
    for title, origin, text in texts:
        out += ["=" * 78, f"{title} ({origin})", "=" * 78, "", text.rstrip("\n"), ""]
    for package, text in copyrights:
        out += ["=" * 78, f"The Debian copyright file of {package} {sysroot.packages[package]['version']}",
                "=" * 78, "", text.rstrip("\n"), ""]
    return "\n".join(out)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("usage: ")[1].split("\n")[0])
    sys.stdout.write(notices(*sys.argv[1:]))
