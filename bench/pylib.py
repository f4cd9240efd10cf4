"""The library the Python module loaded, opened through ctypes for the calls
the benchmarks make beside the module."""

import ctypes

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
