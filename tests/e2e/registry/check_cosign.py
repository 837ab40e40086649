#!/usr/bin/env python3
"""Checks what cosign gave back for one manifest.

  check_cosign.py claims OUTPUT DIGEST IDENTITY TAG
      OUTPUT is cosign verify's standard output: a signature's claims must be of DIGEST, under
      IDENTITY, with the claim tag=TAG.
  check_cosign.py attestation OUTPUT DIGEST TYPE EXPECTED [predicate]
      OUTPUT is cosign verify-attestation's: one envelope a line. Exactly one statement must be of
      TYPE (a predicate type's URI), its subject DIGEST, and its predicate EXPECTED (a JSON file),
      or, with "predicate", EXPECTED's own predicate (a statement's). cosign writes the predicate
      again as Go encodes JSON (no blanks; <, > and & escaped; an SBOM's keys sorted, a
      provenance's in the order of its own types), so the two are compared as documents, each
      written with its keys sorted: byte for byte, where a float written otherwise or a key that
      cosign renamed would differ (as it renames a provenance's metadata.invocationId).
Prints what it found, in a line; exits non-zero with the reason otherwise.
"""

import base64
import json
import sys


def fail(message):
    sys.exit(f"check_cosign.py: {message}")


def go_encoding(value):
    text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    for character, escape in (("&", "\\u0026"), ("<", "\\u003c"), (">", "\\u003e"),
                              ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(character, escape)
    return text.encode()


def claims(output, digest, identity, tag):
    with open(output) as f:
        signatures = json.load(f)
    for signature in signatures:
        critical = signature.get("critical", {})
        if (critical.get("image", {}).get("docker-manifest-digest") == digest
                and critical.get("identity", {}).get("docker-reference") == identity
                and (signature.get("optional") or {}).get("tag") == tag):
            print(f"{len(signatures)} signatures, one of {digest} as {identity}, tag={tag}")
            return
    fail(f"no signature of {digest} as {identity} with tag={tag} in {signatures}")


def attestation(output, digest, predicate_type, expected_path, part=None):
    with open(expected_path, "rb") as f:
        expected = json.load(f)
    if part:
        expected = expected[part]
    found = []
    with open(output) as f:
        for line in f:
            if not line.strip():
                continue
            payload = base64.b64decode(json.loads(line)["payload"])
            statement = json.loads(payload)
            if statement.get("predicateType") == predicate_type:
                found.append((payload, statement))
    if len(found) != 1:
        fail(f"{len(found)} statements of {predicate_type}, not one")
    _, statement = found[0]
    subjects = [s["digest"].get("sha256") for s in statement.get("subject", [])]
    if subjects != [digest.removeprefix("sha256:")]:
        fail(f"the statement's subjects are {subjects}, not {digest}")
    encoded = go_encoding(expected)
    if go_encoding(statement.get("predicate")) != encoded:
        fail(f"the predicate is not {expected_path}'s")
    name = expected_path.rsplit("/", 1)[-1] + ("'s " + part if part else "")
    print(f"{predicate_type} on {digest}: {name}, the same {len(encoded)} bytes with keys sorted")


def main():
    if len(sys.argv) >= 6 and sys.argv[1] == "claims":
        claims(*sys.argv[2:6])
    elif len(sys.argv) in (6, 7) and sys.argv[1] == "attestation":
        attestation(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
