"""Python file bridges against the library's own file back-ends.

A generated document of about 20 MB is read node by node by the pull reader
over an input buffer on an io.BytesIO (inputBufferCreate) and saved through
an output buffer on an io.BytesIO (outputBufferCreate); the same bytes are
read by the reader over the library's file back-end and the parsed document
is saved through the library's file back-end, in the same run. Prints MB/s
of each and the ratio (bridge time over library time).

    PYTHONPATH=build-bench/python python3 bench/python_io.py [--mb N] [--runs N]
"""

import ctypes
import io
import os

import ostrel2mod
from pylib import best, document_file, lib

P, S, I = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int


def proto(name, restype, *argtypes):
    fn = getattr(lib, name)
    fn.restype, fn.argtypes = restype, list(argtypes)
    return fn


xmlReadMemory = proto("xmlReadMemory", P, S, I, S, S, I)
xmlFreeDoc = proto("xmlFreeDoc", None, P)
xmlNewTextReader = proto("xmlNewTextReader", P, P, S)
xmlReaderForFile = proto("xmlReaderForFile", P, S, S, I)
xmlTextReaderRead = proto("xmlTextReaderRead", I, P)
xmlFreeTextReader = proto("xmlFreeTextReader", None, P)
xmlFreeParserInputBuffer = proto("xmlFreeParserInputBuffer", None, P)
xmlSaveFile = proto("xmlSaveFile", I, S, P)

capsule_new = ctypes.pythonapi.PyCapsule_New
capsule_new.restype, capsule_new.argtypes = ctypes.py_object, [P, S, P]
capsule_address = ctypes.pythonapi.PyCapsule_GetPointer
capsule_address.restype, capsule_address.argtypes = P, [ctypes.py_object, S]


def document(size):
    words = ["caf\u00e9", "\u00fcber", "\u20ac", "\u65e5\u672c", "plain", "text"]
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<root>\n']
    total, i = 0, 0
    while total < size:
        item = '<item id="%d" kind="%s">%s</item>\n' % (i, words[i % 6], " ".join(words[i % 4:]) * 3)
        parts.append(item)
        total += len(item.encode())
        i += 1
    parts.append("</root>\n")
    return "".join(parts).encode()


def read_all(reader):
    nodes = 0
    while xmlTextReaderRead(reader) == 1:
        nodes += 1
    xmlFreeTextReader(reader)
    return nodes


def bridge_read(data):
    buf = ostrel2mod.inputBufferCreate(io.BytesIO(data), None)
    address = capsule_address(buf, b"xmlParserInputBufferPtr")
    nodes = read_all(xmlNewTextReader(address, b"bench.xml"))
    xmlFreeParserInputBuffer(address)
    return nodes


def library_read(path):
    return read_all(xmlReaderForFile(path.encode(), None, 0))


def bridge_save(doc):
    sink = io.BytesIO()
    buf = ostrel2mod.outputBufferCreate(sink, None)
    ostrel2mod.xmlSaveFileTo(buf, capsule_new(doc, b"xmlDocPtr", None), None)
    return len(sink.getvalue())


def library_save(doc, path):
    xmlSaveFile(path.encode(), doc)
    return os.path.getsize(path)


def main():
    with document_file(document) as (args, data, mb, folder, path):
        t_bridge, n1 = best(lambda: bridge_read(data), args.runs)
        t_lib, n2 = best(lambda: library_read(path), args.runs)
        assert n1 == n2, (n1, n2)
        print("read  %.1f MB: inputBufferCreate/BytesIO %7.1f MB/s   file back-end %7.1f MB/s   ratio %.2f"
              % (mb, mb / t_bridge, mb / t_lib, t_bridge / t_lib))
        doc = xmlReadMemory(data, len(data), b"bench.xml", None, 0)
        out = os.path.join(folder, "out.xml")
        t_bridge, s1 = best(lambda: bridge_save(doc), args.runs)
        t_lib, s2 = best(lambda: library_save(doc, out), args.runs)
        xmlFreeDoc(doc)
        assert s1 == s2, (s1, s2)
        print("save  %.1f MB: outputBufferCreate/BytesIO %6.1f MB/s   file back-end %7.1f MB/s   ratio %.2f"
              % (mb, mb / t_bridge, mb / t_lib, t_bridge / t_lib))


if __name__ == "__main__":
    main()
