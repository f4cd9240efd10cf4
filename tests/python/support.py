"""Shared helpers of the module's tests.

The glue of the module deals in handles; the tests make the records behind
them either through the library itself (ctypes over the very libostrel22 the
module loaded) or as records of their own with the public layouts, and turn
addresses into handles with the interpreter's capsule constructor.
"""

import contextlib
import ctypes
import gc
import os
import subprocess
import sys
import textwrap
import unittest

import ostrel2mod

from ctypes import (POINTER, Structure, c_char_p, c_int, c_ushort, c_void_p,
                    py_object)


def loaded_path(fragment):
    """The file of the first mapping of this process whose path has fragment."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            parts = line.split()
            if len(parts) >= 6 and fragment in parts[5]:
                return parts[5]
    raise AssertionError(fragment + " is not loaded")


def mapped_ranges(path):
    """The address ranges at which path is mapped in this process."""
    ranges = []
    with open("/proc/self/maps") as maps:
        for line in maps:
            parts = line.split()
            if len(parts) >= 6 and parts[5] == path:
                low, high = (int(x, 16) for x in parts[0].split("-"))
                ranges.append((low, high))
    return ranges


# The library the module runs on, opened again (the same mapping).
lib = ctypes.CDLL(loaded_path("libostrel22.so"))
MODULE_FILE = loaded_path("ostrel2mod")


def _proto(name, restype, *argtypes):
    fn = getattr(lib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


xmlReadMemory = _proto("xmlReadMemory", c_void_p, c_char_p, c_int, c_char_p, c_char_p, c_int)
xmlFreeDoc = _proto("xmlFreeDoc", None, c_void_p)
xmlFreeNode = _proto("xmlFreeNode", None, c_void_p)
xmlFreeNs = _proto("xmlFreeNs", None, c_void_p)
xmlFreeNsList = _proto("xmlFreeNsList", None, c_void_p)
xmlNewParserCtxt = _proto("xmlNewParserCtxt", c_void_p)
xmlFreeParserCtxt = _proto("xmlFreeParserCtxt", None, c_void_p)
xmlCatalogLocalResolve = _proto("xmlCatalogLocalResolve", c_void_p, c_void_p, c_char_p, c_char_p)
_free_hook_type = ctypes.CFUNCTYPE(None, c_void_p)
generic_error_slot = _proto("__xmlGenericError", c_void_p)
generic_error_context_slot = _proto("__xmlGenericErrorContext", c_void_p)

# Where xmlParserCtxt keeps its document-local catalogs (pinned by the layout
# test of the public records).
PARSER_CTXT_CATALOGS_OFFSET = 416

_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = py_object
_capsule_new.argtypes = [c_void_p, c_char_p, c_void_p]
_capsule_names = {}


def handle(address, type_name="xmlNodePtr"):
    """A handle as the module makes them: a capsule without destructor."""
    if type_name is None:
        return _capsule_new(address, None, None)
    # The capsule keeps the name's address: the bytes must live as long.
    name = _capsule_names.setdefault(type_name, type_name.encode())
    return _capsule_new(address, name, None)


def cleared_handle(type_name="xmlOutputBufferPtr"):
    """A handle whose record the library let go: it holds the address of None."""
    return handle(id(None), type_name)


def address_of(struct):
    return ctypes.addressof(struct)


def free_string(address):
    """Frees a library string through the library's current free hook."""
    _free_hook_type(ctypes.c_void_p.in_dll(lib, "xmlFree").value)(address)


# ---- the public record layouts the navigation reads --------------------------

class Node(Structure):
    _fields_ = [("_private", c_void_p), ("type", c_int), ("name", c_char_p),
                ("children", c_void_p), ("last", c_void_p), ("parent", c_void_p),
                ("next", c_void_p), ("prev", c_void_p), ("doc", c_void_p),
                ("ns", c_void_p), ("content", c_char_p), ("properties", c_void_p),
                ("nsDef", c_void_p), ("psvi", c_void_p), ("line", c_ushort),
                ("extra", c_ushort)]


class Doc(Structure):
    _fields_ = [("_private", c_void_p), ("type", c_int), ("name", c_char_p),
                ("children", c_void_p), ("last", c_void_p), ("parent", c_void_p),
                ("next", c_void_p), ("prev", c_void_p), ("doc", c_void_p),
                ("compression", c_int), ("standalone", c_int), ("intSubset", c_void_p),
                ("extSubset", c_void_p), ("oldNs", c_void_p), ("version", c_char_p),
                ("encoding", c_char_p), ("ids", c_void_p), ("refs", c_void_p),
                ("URL", c_char_p), ("charset", c_int), ("dict", c_void_p),
                ("psvi", c_void_p), ("parseFlags", c_int), ("properties", c_int)]


class Ns(Structure):
    _fields_ = [("next", c_void_p), ("type", c_int), ("href", c_char_p),
                ("prefix", c_char_p), ("_private", c_void_p), ("context", c_void_p)]


def node_at(address):
    return Node.from_address(address)


def ns_at(address):
    return Ns.from_address(address)


# ---- parsed documents --------------------------------------------------------

class ParsedDoc:
    """A document parsed by the library, freed on leaving the block."""

    def __init__(self, text, url=b"mem.xml"):
        data = text.encode() if isinstance(text, str) else text
        # (Through the PyDLL: parsing may reach a Python loader or opener.)
        self.address = py_xmlReadMemory(data, len(data), url, None, 0)
        if not self.address:
            raise AssertionError("the library did not parse the fixture")
        self.handle = handle(self.address, "xmlDocPtr")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        xmlFreeDoc(self.address)
        return False


def address(h):
    """The pointer a handle holds (0 for None): what nodeHash gives."""
    return ostrel2mod.nodeHash(h)


# ---- reference counts --------------------------------------------------------

class GlueTest(unittest.TestCase):
    """Tests of the glue: the objects handed to it keep their reference
    counts (checked around the calls, in the caller's frame). None is left
    out: every None the glue returns is a reference to it."""

    @contextlib.contextmanager
    def handing(self, *objs):
        tracked = [o for o in objs if o is not None]
        # No collection of other tests' garbage may move the counts meanwhile.
        gc.collect()
        was_enabled = gc.isenabled()
        gc.disable()
        try:
            before = [sys.getrefcount(o) for o in tracked]
            yield
            after = [sys.getrefcount(o) for o in tracked]
        finally:
            if was_enabled:
                gc.enable()
        for obj, b, a in zip(tracked, before, after):
            self.assertEqual(a, b, "reference count of %r changed" % (obj,))


# ---- fresh interpreters --------------------------------------------------------

def run_fresh(code):
    """Runs code in a fresh interpreter that imports the module from the same
    place (and under the same sanitizer set-up); returns (rc, stdout, stderr)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [os.path.dirname(MODULE_FILE), os.path.dirname(os.path.abspath(__file__))] +
        [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


# ---- library calls that run the bridges ---------------------------------------
# These run Python callbacks inside the library, so they go through a PyDLL:
# the interpreter lock stays held across the call and an exception that a
# callback left set is raised once the call returns.

pylib = ctypes.PyDLL(lib._name)


def _wrapped_names():
    """The library functions the module wraps (its own data file)."""
    path = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))), "python", "wrappers.txt")
    with open(path) as f:
        return {w[0] for w in (line.split("#", 1)[0].split() for line in f) if w}


_WRAPPED = _wrapped_names()
# Wrappers whose first string is the "s#" memory buffer (str or bytes).
_MEMORY_BUFFERS = {"xmlReadMemory", "htmlReadMemory", "xmlCtxtReadMemory", "xmlParseChunk",
                   "htmlParseChunk", "xmlCtxtResetPush"}


class _Unconvertible(Exception):
    pass


def _through_wrapper(name, restype, argtypes, raw):
    """The library call through the module's generated wrapper, taking and
    giving what the ctypes prototype does (addresses for records); the ctypes
    prototype serves the calls that the wrapper cannot take (a None memory
    buffer, bytes that are not UTF-8)."""
    wrapper = getattr(ostrel2mod, name)

    def argument(kind, value, memory):
        if kind is c_void_p:
            if value is None or value == 0:
                return None
            if isinstance(value, int):
                return handle(value)
            raise _Unconvertible()
        if kind is c_char_p:
            if value is None:
                if memory:
                    raise _Unconvertible()
                return None
            if memory:
                return bytes(value)
            try:
                return value.decode() if isinstance(value, bytes) else value
            except UnicodeDecodeError:
                raise _Unconvertible()
        return value

    def call(*args):
        try:
            converted, memory = [], name in _MEMORY_BUFFERS
            for kind, value in zip(argtypes, args):
                converted.append(argument(kind, value, memory and kind is c_char_p))
                if kind is c_char_p:
                    memory = False
        except _Unconvertible:
            return raw(*args)
        result = wrapper(*converted)
        if restype is c_void_p:
            return address(result) or None
        return result

    call.generated = True
    return call


def _rawproto(name, restype, *argtypes):
    """A ctypes prototype only: the result is a string or an XPath object
    that the tests read as an address."""
    fn = getattr(pylib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


def _pyproto(name, restype, *argtypes):
    fn = getattr(pylib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    # Where the module wraps the function and the result is a record or a
    # number, the tests go through the generated wrapper.
    if name in _WRAPPED and hasattr(ostrel2mod, name) and restype in (None, c_int, c_void_p) \
            and all(t in (c_void_p, c_char_p, c_int) for t in argtypes):
        return _through_wrapper(name, restype, list(argtypes), fn)
    return fn


py_xmlReadMemory = _pyproto("xmlReadMemory", c_void_p, c_char_p, c_int, c_char_p, c_char_p, c_int)
htmlReadMemory = _pyproto("htmlReadMemory", c_void_p, c_char_p, c_int, c_char_p, c_char_p, c_int)
xmlReadFile = _pyproto("xmlReadFile", c_void_p, c_char_p, c_char_p, c_int)
xmlNewTextReader = _pyproto("xmlNewTextReader", c_void_p, c_void_p, c_char_p)
xmlTextReaderRead = _pyproto("xmlTextReaderRead", c_int, c_void_p)
xmlTextReaderNodeType = _pyproto("xmlTextReaderNodeType", c_int, c_void_p)
xmlTextReaderConstValue = _rawproto("xmlTextReaderConstValue", c_void_p, c_void_p)
xmlFreeTextReader = _pyproto("xmlFreeTextReader", None, c_void_p)
xmlFreeParserInputBuffer = _pyproto("xmlFreeParserInputBuffer", None, c_void_p)
xmlOutputBufferWrite = _pyproto("xmlOutputBufferWrite", c_int, c_void_p, c_int, c_char_p)
xmlXPathNewContext = _pyproto("xmlXPathNewContext", c_void_p, c_void_p)
xmlXPathFreeContext = _pyproto("xmlXPathFreeContext", None, c_void_p)
xmlXPathEval = _rawproto("xmlXPathEval", c_void_p, c_char_p, c_void_p)
xmlXPathFreeObject = _pyproto("xmlXPathFreeObject", None, c_void_p)
xmlXPathRegisterNs = _pyproto("xmlXPathRegisterNs", c_int, c_void_p, c_char_p, c_char_p)
xmlDocGetRootElement = _pyproto("xmlDocGetRootElement", c_void_p, c_void_p)
xmlNodeGetContent = _rawproto("xmlNodeGetContent", c_void_p, c_void_p)
xmlMemBlocks = _pyproto("xmlMemBlocks", c_int)
xmlRegisterInputCallbacks = _pyproto("xmlRegisterInputCallbacks", c_int,
                                     c_void_p, c_void_p, c_void_p, c_void_p)
xmlPopInputCallbacks = _pyproto("xmlPopInputCallbacks", c_int)


class XPathObject(Structure):
    _fields_ = [("type", c_int), ("nodeSet", c_void_p), ("boolValue", c_int),
                ("numberValue", ctypes.c_double), ("stringValue", c_char_p)]


class NodeSet(Structure):
    _fields_ = [("count", c_int), ("capacity", c_int), ("nodes", POINTER(c_void_p))]


def xpath_value(address):
    """An XPath result as plain Python (node sets as lists of addresses);
    the object is freed."""
    if not address:
        return None
    obj = XPathObject.from_address(address)
    try:
        if obj.type == 1:
            if not obj.nodeSet:
                return []
            ns = NodeSet.from_address(obj.nodeSet)
            return [ns.nodes[i] for i in range(ns.count)]
        if obj.type == 2:
            return bool(obj.boolValue)
        if obj.type == 3:
            return obj.numberValue
        if obj.type == 4:
            return obj.stringValue.decode()
        return ("type", obj.type)
    finally:
        xmlXPathFreeObject(address)


def take_string(address):
    """A library string the caller owns, as str; freed."""
    if not address:
        return None
    try:
        return ctypes.string_at(address).decode()
    finally:
        free_string(address)


# ---- parsers, validation contexts and readers the error bridges serve ---------

xmlParseChunk = _pyproto("xmlParseChunk", c_int, c_void_p, c_char_p, c_int, c_int)
htmlParseChunk = _pyproto("htmlParseChunk", c_int, c_void_p, c_char_p, c_int, c_int)
xmlCtxtResetPush = _pyproto("xmlCtxtResetPush", c_int, c_void_p, c_char_p, c_int, c_char_p,
                            c_char_p)
xmlStopParser = _pyproto("xmlStopParser", None, c_void_p)
xmlCtxtReadMemory = _pyproto("xmlCtxtReadMemory", c_void_p, c_void_p, c_char_p, c_int, c_char_p,
                             c_char_p, c_int)
py_xmlNewParserCtxt = _pyproto("xmlNewParserCtxt", c_void_p)
xmlNewValidCtxt = _pyproto("xmlNewValidCtxt", c_void_p)
xmlValidateDocument = _pyproto("xmlValidateDocument", c_int, c_void_p, c_void_p)
xmlReaderForMemory = _pyproto("xmlReaderForMemory", c_void_p, c_char_p, c_int, c_char_p,
                              c_char_p, c_int)
xmlTextReaderLocatorLineNumber = _pyproto("xmlTextReaderLocatorLineNumber", c_int, c_void_p)
raw_xmlTextReaderSetErrorHandler = _pyproto("xmlTextReaderSetErrorHandler", None, c_void_p,
                                            c_void_p, c_void_p)
raw_xmlTextReaderGetErrorHandler = _pyproto("xmlTextReaderGetErrorHandler", None, c_void_p,
                                            POINTER(c_void_p), POINTER(c_void_p))
xmlRelaxNGNewMemParserCtxt = _pyproto("xmlRelaxNGNewMemParserCtxt", c_void_p, c_char_p, c_int)
xmlRelaxNGParse = _pyproto("xmlRelaxNGParse", c_void_p, c_void_p)
xmlRelaxNGFreeParserCtxt = _pyproto("xmlRelaxNGFreeParserCtxt", None, c_void_p)
xmlRelaxNGFree = _pyproto("xmlRelaxNGFree", None, c_void_p)
xmlRelaxNGNewValidCtxt = _pyproto("xmlRelaxNGNewValidCtxt", c_void_p, c_void_p)
xmlRelaxNGValidateDoc = _pyproto("xmlRelaxNGValidateDoc", c_int, c_void_p, c_void_p)
raw_xmlRelaxNGSetValidErrors = _pyproto("xmlRelaxNGSetValidErrors", None, c_void_p, c_void_p,
                                        c_void_p, c_void_p)
raw_xmlRelaxNGGetValidErrors = _pyproto("xmlRelaxNGGetValidErrors", c_int, c_void_p,
                                        POINTER(c_void_p), POINTER(c_void_p), POINTER(c_void_p))
xmlSchemaNewValidCtxt = _pyproto("xmlSchemaNewValidCtxt", c_void_p, c_void_p)
raw_xmlSchemaSetValidErrors = _pyproto("xmlSchemaSetValidErrors", None, c_void_p, c_void_p,
                                       c_void_p, c_void_p)
raw_xmlSchemaGetValidErrors = _pyproto("xmlSchemaGetValidErrors", c_int, c_void_p,
                                       POINTER(c_void_p), POINTER(c_void_p), POINTER(c_void_p))


def function_address(name):
    """The address of an exported function of the library."""
    return ctypes.cast(getattr(lib, name), c_void_p).value


class ParserCtxtHead(Structure):
    """The first fields of xmlParserCtxt: its handler copy and user data."""
    _fields_ = [("sax", c_void_p), ("userData", c_void_p)]


# Word offsets in xmlSAXHandler of the two reporting slots.
SAX_WARNING_SLOT = 21
SAX_ERROR_SLOT = 22


def sax_slot(ctxt_address, slot):
    head = ParserCtxtHead.from_address(ctxt_address)
    return c_void_p.from_address(head.sax + slot * ctypes.sizeof(c_void_p)).value


# Where xmlParserCtxt keeps its private word (pinned by the layout test of
# the public records, like the catalogs word above).
PARSER_CTXT_PRIVATE_OFFSET = 400
