#!/usr/bin/python3
"""Checks XML Schema validation in the pull reader against tree validation.

Every (schema, instance) pair of the instance-validation oracle
(tests/schemas/oracle/xsd_valid_oracle.py) is read to the end by the pull
reader with the schema: its verdict must be the tree walk's, and so, on the
pairs where that oracle finds the tree walk agreeing with python3-xmlschema,
the outside validator's, which is checked here as well.

Usage: xsd_reader_oracle.py <helper>   (exit 77 when xmlschema is missing)
"""
import importlib.util
import os
import subprocess
import sys
import tempfile
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "..", "schemas", "oracle", "xsd_valid_oracle.py")


def load_pairs():
    spec = importlib.util.spec_from_file_location("xsd_valid_oracle", SOURCE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)  # exits 77 without xmlschema
    return module.PAIRS, module.KNOWN, module.xmlschema


def main():
    pairs, known, xmlschema = load_pairs()
    helper = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        args = []
        for name, xsd, xml in pairs:
            s = os.path.join(tmp, name + ".xsd")
            i = os.path.join(tmp, name + ".xml")
            with open(s, "w") as f:
                f.write(xsd)
            with open(i, "w") as f:
                f.write(xml)
            args += [s, i]
        out = subprocess.run([helper] + args, capture_output=True, text=True,
                             check=True).stdout.split("\n")
        for (name, xsd, xml), line in zip(pairs, out):
            tree, reader = line.split()
            if tree != reader:
                failures.append("%s: tree %s, reader %s" % (name, tree, reader))
            if name in known:
                continue
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                theirs = "valid" if xmlschema.XMLSchema(
                    os.path.join(tmp, name + ".xsd")).is_valid(
                        os.path.join(tmp, name + ".xml")) else "invalid"
            if reader != theirs:
                failures.append("%s: reader %s, xmlschema %s" % (name, reader, theirs))
    for f in failures:
        print(f)
    print("%d pairs, %d disagreements" % (len(pairs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
