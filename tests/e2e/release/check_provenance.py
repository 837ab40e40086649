"""The provenance of a release folder: every other artefact of SHA256SUMS is a subject, at the
SHA-256 listed there, and every package of the buildinfo a resolved dependency, at the SHA-256 of
its .deb there.

usage: check_provenance.py DIST VERSION
"""
import json
import re
import sys

dist, version = sys.argv[1:]
name = f"ifreport-{version}.provenance.json"
with open(f"{dist}/SHA256SUMS") as f:
    listed = dict(reversed(line.split()) for line in f)
if name not in listed:
    sys.exit(f"SHA256SUMS does not list {name}")
with open(f"{dist}/{name}") as f:
    statement = json.load(f)
subjects = {s["name"]: s["digest"]["sha256"] for s in statement["subject"]}
del listed[name]
if subjects != listed:
    sys.exit(f"the provenance's subjects are not SHA256SUMS's other artefacts: "
             f"{sorted(set(subjects) ^ set(listed))}")
with open(f"{dist}/ifreport-{version}.buildinfo") as f:
    debs = {m.group(2): m.group(1) for m in re.finditer(r"^ ([0-9a-f]{64}) \d+ (\S+\.deb)$", f.read(), re.M)
            if not m.group(2).startswith("ifreport_")}
predicate = statement["predicate"]
resolved = {d["name"]: d["digest"] for d in predicate["buildDefinition"]["resolvedDependencies"]}
missing = [deb for deb, sha in debs.items() if resolved.get(deb) != {"sha256": sha}]
if missing or statement["predicateType"] != "https://slsa.dev/provenance/v1":
    sys.exit(f"the provenance does not resolve {len(missing)} packages, as {missing[:3]}")
commit = predicate["buildDefinition"]["externalParameters"]["source"]["commit"]
if resolved.get("ifreport") != {"gitCommit": commit}:
    sys.exit("the provenance does not resolve the commit")
print(f"provenance: {len(subjects)} subjects, {len(resolved)} resolved dependencies "
      f"({len(debs)} packages of the roots and sysroots), commit {commit}")
