"""The SAX event bridge against the standard library's xml.parsers.expat.

A generated document of about 20 MB is parsed through the bridge (the push
parser of ostrel2mod fed in 64 KiB chunks, and xmlSAXParseFile on the same
bytes in a file) with a handler that counts elements and characters, and in
the same run by xml.parsers.expat with equivalent handlers. Prints events
per second of each and the ratio (bridge time over expat time).

    PYTHONPATH=build-bench/python python3 bench/python_sax.py [--mb N] [--runs N]
"""

import ctypes
import xml.parsers.expat

import ostrel2mod
from pylib import best, document_file, lib

xmlParseChunk = lib.xmlParseChunk
xmlParseChunk.restype = ctypes.c_int
xmlParseChunk.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
capsule_address = ctypes.pythonapi.PyCapsule_GetPointer
capsule_address.restype, capsule_address.argtypes = ctypes.c_void_p, [ctypes.py_object,
                                                                      ctypes.c_char_p]

CHUNK = 64 * 1024


def document(size):
    words = ["caf\u00e9", "\u00fcber", "\u20ac", "\u65e5\u672c", "plain", "text"]
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<root>\n']
    total, i = 0, 0
    while total < size:
        item = ('<item id="%d" kind="%s"><name>%s</name><v a="1"/>%s</item>\n'
                % (i, words[i % 6], words[(i + 1) % 6], " ".join(words[i % 4:]) * 3))
        parts.append(item)
        total += len(item.encode())
        i += 1
    parts.append("</root>\n")
    return "".join(parts).encode()


class Counter:
    """The bridge's handler: elements and characters counted."""

    def __init__(self):
        self.elements = self.chars = self.events = 0

    def startElement(self, name, attrs):
        self.elements += 1
        self.events += 1

    def endElement(self, name):
        self.events += 1

    def characters(self, text):
        self.chars += len(text)
        self.events += 1


def bridge_push(data):
    counter = Counter()
    ctxt = ostrel2mod.xmlCreatePushParser(counter, None, 0, "bench.xml")
    address = capsule_address(ctxt, b"xmlParserCtxtPtr")
    for start in range(0, len(data), CHUNK):
        piece = data[start:start + CHUNK]
        xmlParseChunk(address, piece, len(piece), 0)
    xmlParseChunk(address, None, 0, 1)
    ostrel2mod.xmlFreeParserCtxt(ctxt)
    return counter


def bridge_file(path):
    counter = Counter()
    ostrel2mod.xmlSAXParseFile(counter, path, 0)
    return counter


def expat(data):
    counter = Counter()
    p = xml.parsers.expat.ParserCreate()
    p.StartElementHandler = counter.startElement
    p.EndElementHandler = counter.endElement
    p.CharacterDataHandler = counter.characters
    for start in range(0, len(data), CHUNK):
        p.Parse(data[start:start + CHUNK], False)
    p.Parse(b"", True)
    return counter


def main():
    with document_file(document) as (args, data, mb, folder, path):
        t_expat, c_expat = best(lambda: expat(data), args.runs)
        for label, fn in (("push parser", lambda: bridge_push(data)),
                          ("xmlSAXParseFile", lambda: bridge_file(path))):
            t_bridge, c_bridge = best(fn, args.runs)
            # Both saw the same elements and text (text events may be cut
            # differently).
            assert (c_bridge.elements, c_bridge.chars) == (c_expat.elements, c_expat.chars), \
                ((c_bridge.elements, c_bridge.chars), (c_expat.elements, c_expat.chars))
            print("sax   %.1f MB, %d elements: bridge %s %.2f M events/s   expat %.2f M events/s"
                  "   ratio %.2f"
                  % (mb, c_bridge.elements, label, c_bridge.events / t_bridge / 1e6,
                     c_expat.events / t_expat / 1e6, t_bridge / t_expat))


if __name__ == "__main__":
    main()
