"""Prints each platform of an OCI image archive, linux/ARCH[/VARIANT], with the licence its
configuration is labelled with (org.opencontainers.image.licenses), "(none)" where it has none.

usage: image_labels.py ARCHIVE INDEX_DIGEST
"""
import json, sys, tarfile
archive = tarfile.open(sys.argv[1])
blob = lambda digest: json.load(archive.extractfile("./blobs/" + digest.replace(":", "/")))
for entry in blob(sys.argv[2])["manifests"]:
    platform = entry["platform"]
    labels = blob(blob(entry["digest"])["config"]["digest"]).get("config", {}).get("Labels") or {}
    name = "/".join(filter(None, ["linux", platform["architecture"], platform.get("variant")]))
    print(name, labels.get("org.opencontainers.image.licenses", "(none)"))
