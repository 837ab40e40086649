#!/usr/bin/env python3
"""Validates CycloneDX 1.6 JSON documents against the published schema of the format, with the
schemas it refers to (SPDX licence names, JSF signatures, cryptography) resolved from the same
folder, never from the network.

usage: validate_cyclonedx.py SCHEMA_FOLDER FILE...   (a FILE of - is standard input)
"""

import json
import os
import sys

import jsonschema


def main():
    folder, files = sys.argv[1], sys.argv[2:]
    store = {}
    for name in os.listdir(folder):
        if name.endswith(".schema.json"):
            with open(os.path.join(folder, name)) as f:
                schema = json.load(f)
            # The files are named *.SNAPSHOT.schema.json and refer to each other by those names,
            # relative to their published identifiers.
            store["http://cyclonedx.org/schema/" + name] = schema
            if "$id" in schema:
                store[schema["$id"]] = schema
    schema = store["http://cyclonedx.org/schema/bom-1.6.schema.json"]
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    validator = jsonschema.Draft7Validator(schema, resolver=resolver,
                                           format_checker=jsonschema.Draft7Validator.FORMAT_CHECKER)
    failed = False
    for path in files:
        document = json.load(sys.stdin if path == "-" else open(path))
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        if document.get("specVersion") != "1.6":
            errors.append(f"specVersion {document.get('specVersion')}, not 1.6")
        for error in errors[:5]:
            where = "/".join(str(p) for p in getattr(error, "absolute_path", []))
            print(f"{path}: {where}: {getattr(error, 'message', error)}")
        failed = failed or bool(errors)
    if failed:
        sys.exit(1)
    print(f"{len(files)} SBOMs valid against CycloneDX {schema.get('$id')}")


if __name__ == "__main__":
    main()
