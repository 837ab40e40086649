#!/usr/bin/env python3
"""Checks an unpacked OCI archive of the release: its image index names one image of each
architecture with the platform that container runtimes expect; each image's configuration runs
/ifreport and was created at SOURCE_DATE_EPOCH; each has one layer that holds only /ifreport, an
ELF file for that machine, and beside it in /usr/share/doc/ifreport/ the SBOM of that very binary
(sbom.cdx.json, whose SHA-256 of the binary is the layer's) and the NOTICES of what it embeds,
every entry dated SOURCE_DATE_EPOCH.

usage: check_manifests.py LAYOUT_FOLDER SOURCE_DATE_EPOCH
"""

import datetime
import gzip
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "packaging", "environment"))
from targets import TARGETS  # noqa: E402

# Each platform (architecture, variant), as packaging/environment/targets.txt names it, and its
# target's line there: the machine that `readelf -h` names for its binary holds the table's. A
# target that OCI has no name for (32-bit PowerPC) has no image.
PLATFORMS = {tuple((target["oci"].split("/") + [None])[:2]): target for target in TARGETS.values()
             if target["oci"] != "-"}
EXPECTED = {key: target["machine"] for key, target in PLATFORMS.items()}
# The byte order of each binary (the ELF header's EI_DATA: 1 little, 2 big), which the machine
# alone does not tell on MIPS.
BYTE_ORDER = {key: {"little": 1, "big": 2}[target["order"]] for key, target in PLATFORMS.items()}
# What the NOTICES must hold: the licence texts of what the binary embeds (glibc, libstdc++ and
# libgcc; musl and LLVM's runtimes).
RUNTIME_NOTICES = {
    "glibc": [b"GCC RUNTIME LIBRARY EXCEPTION"],
    "musl": [b"Permission is hereby granted, free of charge", b"LLVM Exceptions to the Apache 2.0 License"],
}
NOTICES = {key: RUNTIME_NOTICES[target["runtime_kind"]] for key, target in PLATFORMS.items()}


def blob(layout, digest):
    algorithm, value = digest.split(":")
    with open(os.path.join(layout, "blobs", algorithm, value), "rb") as f:
        return f.read()


def machine_of(data):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        header = subprocess.run(["readelf", "-h", f.name], check=True, capture_output=True,
                                text=True).stdout
    return next(line.split(":", 1)[1].strip() for line in header.splitlines()
                if line.strip().startswith("Machine:"))


def main():
    layout, epoch = sys.argv[1], int(sys.argv[2])
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    top = json.loads(open(os.path.join(layout, "index.json")).read())
    [entry] = top["manifests"]
    index = json.loads(blob(layout, entry["digest"]))
    if index["mediaType"] != "application/vnd.oci.image.index.v1+json":
        sys.exit(f"the archive holds a {index['mediaType']}, not an image index")
    seen = {}
    for manifest_entry in index["manifests"]:
        platform = manifest_entry["platform"]
        key = (platform["architecture"], platform.get("variant"))
        if platform["os"] != "linux" or key not in EXPECTED or key in seen:
            sys.exit(f"unexpected platform {platform}")
        manifest = json.loads(blob(layout, manifest_entry["digest"]))
        config = json.loads(blob(layout, manifest["config"]["digest"]))
        if (config["architecture"], config["os"]) != (key[0], "linux"):
            sys.exit(f"{key}: the configuration says {config['architecture']} {config['os']}")
        if config["config"].get("Entrypoint") != ["/ifreport"]:
            sys.exit(f"{key}: entrypoint {config['config'].get('Entrypoint')}")
        when = datetime.datetime.fromisoformat(config["created"].replace("Z", "+00:00"))
        if when != created:
            sys.exit(f"{key}: created {config['created']}, not at SOURCE_DATE_EPOCH")
        [layer] = manifest["layers"]
        with tarfile.open(fileobj=io.BytesIO(gzip.decompress(blob(layout, layer["digest"])))) as t:
            members = {m.name.lstrip("./"): m for m in t.getmembers() if m.name.strip("./")}
            doc = "usr/share/doc/ifreport"
            layout_of = ["ifreport", "usr", "usr/share", "usr/share/doc", doc, f"{doc}/NOTICES",
                         f"{doc}/sbom.cdx.json"]
            if sorted(members) != sorted(layout_of):
                sys.exit(f"{key}: the layer holds {sorted(members)}")
            for name, member in members.items():
                mode = 0o755 if member.isdir() or name == "ifreport" else 0o644
                if member.mtime != epoch or member.mode != mode:
                    sys.exit(f"{key}: /{name} has time {member.mtime} and mode {member.mode:o}")
            binary = t.extractfile(members["ifreport"]).read()
            machine = machine_of(binary)
            sbom = json.loads(t.extractfile(members[f"{doc}/sbom.cdx.json"]).read())
            named = sbom["metadata"]["component"]["hashes"][0]["content"]
            if named != hashlib.sha256(binary).hexdigest():
                sys.exit(f"{key}: the SBOM in the image is not that of its /ifreport")
            embedded = ", ".join(f"{c['name']} {c['version']}" for c in sbom["components"])
            notices = t.extractfile(members[f"{doc}/NOTICES"]).read()
            if any(words not in notices for words in NOTICES[key]):
                sys.exit(f"{key}: the NOTICES in the image do not hold the licence texts")
            if binary[5] != BYTE_ORDER[key]:
                sys.exit(f"{key}: /ifreport is of the other byte order")
        if EXPECTED[key] not in machine:
            sys.exit(f"{key}: /ifreport is for {machine}, not {EXPECTED[key]}")
        seen[key] = layer["size"]
        variant = f"/{key[1]}" if key[1] else ""
        print(f"linux/{key[0]}{variant}: {manifest_entry['digest']}, layer {layer['size']} bytes,"
              f" /ifreport for {machine}, embeds {embedded}")
    if set(seen) != set(EXPECTED):
        sys.exit(f"no image for {sorted(set(EXPECTED) - set(seen))}")


if __name__ == "__main__":
    main()
