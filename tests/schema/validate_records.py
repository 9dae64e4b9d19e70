#!/usr/bin/python3
"""Validates JSON Lines records against the record schema (JSON Schema
draft 2020-12): validate_records.py SCHEMA FILE.jsonl...

Every line of every file must be valid; the schema itself is checked first,
and so is that it turns away a record that lacks a required key, so that a
schema that accepts anything cannot pass."""

import json
import sys

from jsonschema import Draft202012Validator


def main(schema_path, record_paths):
    with open(schema_path, encoding="utf-8") as source:
        schema = json.load(source)
    Draft202012Validator.check_schema(schema)
    validator = Draft202012Validator(schema)
    passed = failed = 0
    for path in record_paths:
        with open(path, encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                record = json.loads(line)
                errors = sorted(validator.iter_errors(record), key=lambda e: list(e.absolute_path))
                if errors:
                    failed += 1
                    for error in errors:
                        where = "/".join(str(part) for part in error.absolute_path)
                        print(f"{path}:{number}: at /{where}: {error.message}")
                    continue
                passed += 1
                broken = dict(record)
                del broken["schema"]
                if validator.is_valid(broken):
                    failed += 1
                    print(f"{path}:{number}: the schema takes the record without its schema version")
    if passed == 0:
        print("no record to validate")
        failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: validate_records.py SCHEMA FILE.jsonl...")
    sys.exit(main(sys.argv[1], sys.argv[2:]))
