"""Checks that an SBOM names exactly the licences of EXPECTED, an SPDX expression of ANDs that
names each licence once: its first the project's own, which the SBOM's subject (its
metadata.component) must carry alone, and the rest those that its components name besides, each
of which must be among them.

usage: sbom_licences.py SBOM EXPECTED
"""
import json
import sys

sbom_path, expected = sys.argv[1:]
terms = expected.split(" AND ")
if len(set(terms)) != len(terms):
    sys.exit(f"sbom_licences.py: {expected} names a licence more than once")
sbom = json.load(open(sbom_path))


def named(entries):
    return [entry.get("expression") or entry["license"]["id"] for entry in entries]


own = named(sbom.get("metadata", {}).get("component", {}).get("licenses", []))
if own != terms[:1]:
    sys.exit(f"{sbom_path}: its subject carries the licences {own}, not the project's {terms[0]} alone")
components = {licence for component in sbom["components"] for licence in named(component["licenses"])}
if set(own) | components != set(terms):
    sys.exit(f"{sbom_path} names the licences {sorted(set(own) | components)}, not those of {expected}")
