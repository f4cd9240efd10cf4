"""The library the Python module loaded, opened through ctypes for the calls
the benchmarks make beside the module."""

import argparse
import contextlib
import ctypes
import os
import tempfile
import time

import ostrel2mod  # noqa: F401  (loads libostrel22.so)


def loaded_path(fragment):
    with open("/proc/self/maps") as maps:
        for line in maps:
            parts = line.split()
            if len(parts) >= 6 and fragment in parts[5]:
                return parts[5]
    raise SystemExit(fragment + " is not loaded")


# PyDLL: the interpreter lock stays held while the library calls back.
lib = ctypes.PyDLL(loaded_path("libostrel22.so"))


def best(fn, runs):
    """The shortest of `runs` timed calls of fn, and the last call's result."""
    times, result = [], None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


@contextlib.contextmanager
def document_file(document):
    """Reads --mb and --runs, makes the document of that size and writes it
    to a scratch folder; yields (args, data, mb, folder, path)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, default=20)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    data = document(int(args.mb * 1024 * 1024))
    mb = len(data) / (1024 * 1024)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "bench.xml")
        with open(path, "wb") as f:
            f.write(data)
        yield args, data, mb, folder, path
