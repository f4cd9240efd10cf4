#!/usr/bin/python3
"""Checks XML Schema validation in the pull reader against tree validation.

Every (schema, instance) pair of the instance-validation oracle
(tests/schemas/oracle/xsd_valid_oracle.py) is read to the end by the pull
reader with the schema: its verdict must be the tree walk's, and so, on the
pairs where that oracle finds the tree walk agreeing with python3-xmlschema,
the outside validator's, which is checked here as well.

Usage: xsd_reader_oracle.py <xsd_valid_oracle_helper>   (exit 77 when xmlschema is missing)
"""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "schemas", "oracle", "xsd_valid_oracle.py")


def load_oracle():
    spec = importlib.util.spec_from_file_location("xsd_valid_oracle", SOURCE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)  # exits 77 without xmlschema
    return module


def main():
    oracle = load_oracle()
    failures = []
    for name, (tree, reader), theirs in oracle.run_pairs(sys.argv[1], oracle.PAIRS, ["--reader"]):
        if tree != reader:
            failures.append("%s: tree %s, reader %s" % (name, tree, reader))
        if name not in oracle.KNOWN and reader != theirs:
            failures.append("%s: reader %s, xmlschema %s" % (name, reader, theirs))
    for f in failures:
        print(f)
    print("%d pairs, %d disagreements" % (len(oracle.PAIRS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
