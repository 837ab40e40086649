"""Checks that an SBOM's components name exactly the licences of EXPECTED (an SPDX expression of
ANDs, MIT the project's own).

usage: sbom_licences.py SBOM EXPECTED
"""
import json, sys
sbom, expected = sys.argv[1:]
named = {entry.get("expression") or entry["license"]["id"]
         for component in json.load(open(sbom))["components"] for entry in component["licenses"]}
if named | {"MIT"} != set(expected.split(" AND ")):
    sys.exit(f"{sbom} names the licences {sorted(named)}, not those of {expected}")
