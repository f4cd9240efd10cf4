"""The verdict comparison the schema oracles share: each set of schema
documents is written to a folder of its own, the library's helper reads every
main.xsd in one run and prints "accepted" or "refused" for each, and
python3-xmlschema reads the same files."""
import os
import subprocess
import tempfile
import warnings

import xmlschema


def compare(helper, sets, known, both_ways=True, width=28):
    """sets: name -> {file name: text} (each with a main.xsd). A difference
    fails unless its name is in known; with both_ways False only a schema
    that xmlschema accepts and the library refuses counts. Returns the exit
    status."""
    failures = []
    with tempfile.TemporaryDirectory() as top:
        mains = []
        names = []
        for name, files in sets.items():
            folder = os.path.join(top, name)
            os.mkdir(folder)
            for fname, text in files.items():
                with open(os.path.join(folder, fname), "w") as f:
                    f.write(text)
            mains.append(os.path.join(folder, "main.xsd"))
            names.append(name)
        ours = subprocess.run([helper] + mains, capture_output=True, text=True,
                              check=True).stdout.split()
        for name, path, got in zip(names, mains, ours):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                try:
                    xmlschema.XMLSchema10(path)
                    theirs = "accepted"
                except Exception as e:  # noqa: BLE001 - any refusal counts
                    theirs = "refused" if both_ways else "refused (%s)" % type(e).__name__
            differs = (theirs != got) if both_ways else (theirs == "accepted" and got != "accepted")
            if differs and name not in known:
                failures.append("%s: xmlschema %s, the library %s" % (name, theirs, got))
            note = "  (known: %s)" % known[name] if differs and name in known else ""
            print("%-*s xmlschema %-9s library %s%s" % (width, name, theirs, got, note))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0
