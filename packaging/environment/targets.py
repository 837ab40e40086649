"""The tables of targets and releases (targets.txt and releases.txt beside this file), for the
release's Python: TARGETS maps each architecture to its columns, RELEASES each release to its
number and LLVM version, and PACKAGING and CONTAINERS name the releases of those roots."""

import os

_HERE = os.path.dirname(os.path.abspath(__file__))


def _lines(name):
    with open(os.path.join(_HERE, name), encoding="utf-8") as table:
        return table.read().splitlines()


def _rows(name):
    return [line.split() for line in _lines(name) if line.strip() and not line.startswith("#")]


# The names of the columns are the table's own heading, its line "# arch triplet ...".
COLUMNS = next(line[2:].split() for line in _lines("targets.txt") if line.startswith("# arch "))


TARGETS = {}
for _row in _rows("targets.txt"):
    if len(_row) != len(COLUMNS):
        raise SystemExit(f"targets.txt: {len(_row)} columns, not {len(COLUMNS)}: {' '.join(_row)}")
    _target = dict(zip(COLUMNS, _row))
    _target["runtime_kind"], _, _target["runtime_release"] = _target["runtime"].partition(":")
    TARGETS[_row[0]] = _target

RELEASES, PACKAGING, CONTAINERS = {}, None, None
for _row in _rows("releases.txt"):
    if _row[0] == "release":
        RELEASES[_row[1]] = {"number": _row[2], "llvm": _row[3], "gcc": _row[4], "linux": _row[5]}
    elif _row[0] == "packaging":
        PACKAGING = _row[1]
    elif _row[0] == "containers":
        CONTAINERS = _row[1]


def markdown():
    """doc/release.md's table of what each artefact's runtime is and which release it comes from."""
    rows = ["| Architecture | Static binary (and its RPM, pacman package, image platform) embeds | "
            "From | Static PIE | The .deb depends on |",
            "|---|---|---|---|---|"]
    for arch, target in TARGETS.items():
        release = target["runtime_release"]
        number = RELEASES[release]["number"]
        if target["runtime_kind"] == "glibc":
            runtime = "glibc, libstdc++, libgcc"
            origin = f"Debian {number} ({release}) packages, with {release}-security"
        else:
            runtime = f"musl and LLVM {RELEASES[release]['llvm']}'s runtimes, {target['float']} float"
            origin = f"built from Debian {number} ({release}) sources"
        deb = "no .deb" if target["deb"] == "-" else (
            f"libc6 and libstdc++6 of Debian {RELEASES[target['deb']]['number']} ({target['deb']}) on")
        pie = "yes" if target["pie"] == "yes" else "no"
        rows.append(f"| `{arch}` | {runtime} | {origin} | {pie} | {deb} |")
    return "\n".join(rows) + "\n"


def feeds_markdown():
    """doc/routers.md's table of OpenWrt's package architectures and the binary that each feed holds."""
    rows = ["| OpenWrt package architecture | binary |", "| --- | --- |"]
    for arch, target in TARGETS.items():
        if target["openwrt"] != "-":
            names = ", ".join(f"`{name}`" for name in target["openwrt"].split(","))
            rows.append(f"| {names} | `ifreport-{arch}` |")
    return "\n".join(rows) + "\n"


if __name__ == "__main__":
    import sys

    tables = {"markdown": markdown, "feeds": feeds_markdown}
    if len(sys.argv) != 2 or sys.argv[1] not in tables:
        sys.exit("usage: targets.py markdown|feeds")
    sys.stdout.write(tables[sys.argv[1]]())
