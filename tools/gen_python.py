#!/usr/bin/env python3
"""Generates the Python module's wrappers and its method table.

Each wrapper is derived from the prototype of the library function it wraps,
read from the public headers (every exported prototype carries OSTREL2_API);
python/wrappers.txt names the wrapped functions with their result
conversions, python/wrappers_overrides.txt holds the departures from the plain
rule, python/glue_rows.txt the hand-written rows the table places, and
python/wrappers_pending.txt the methods that are not there yet.

Any disagreement stops the build with a message naming the culprit: a name
the headers lack, a parameter Python cannot give, a result that does not fit
its group, or counts that differ from the table's design.

Standard library only; run by CMake at build time:
    gen_python.py --include-dir DIR [--include-dir DIR ...] --data-dir DIR
                  --source-dir DIR --out-dir DIR
"""

import argparse
import glob
import os
import re
import sys

# What the table holds by design, pending methods counted as present.
EXPECTED_WRAPPERS = 850
EXPECTED_ROWS = 908
EXPECTED_FUNCTIONS = 904
EXPECTED_NAMES = 907
EXPECTED_DEPRECATED = 68

# Wrapper source files: the wrappers compile in a few units, in parallel.
WRAPPER_UNITS = 4

HANDLE_TYPES = [
    "xmlDocPtr", "xmlNodePtr", "xmlNsPtr", "xmlAttrPtr", "xmlAttributePtr", "xmlElementPtr",
    "xmlURIPtr", "xmlErrorPtr", "xmlParserCtxtPtr", "xmlValidCtxtPtr", "xmlCatalogPtr",
    "xmlOutputBufferPtr", "xmlParserInputBufferPtr", "xmlRegexpPtr", "xmlTextReaderPtr",
    "xmlTextReaderLocatorPtr", "xmlXPathContextPtr", "xmlXPathParserContextPtr", "xmlRelaxNGPtr",
    "xmlRelaxNGParserCtxtPtr", "xmlRelaxNGValidCtxtPtr", "xmlSchemaPtr", "xmlSchemaParserCtxtPtr",
    "xmlSchemaValidCtxtPtr",
]

# Records that come out as node handles whatever their own record type.
NODE_LIKE = {"xmlNode", "xmlAttr", "xmlDtd", "xmlEntity"}

SCALAR_GROUPS = {"int", "long", "double", "none", "str", "conststr", "xpath"}
INT_TYPES = {"int", "unsigned int", "unsigned", "long", "unsigned long", "short",
             "unsigned short", "size_t"}
STRING_BASES = {"xmlChar", "char", "unsigned char"}


class GenError(Exception):
    pass


def fail(message):
    raise GenError(message)


# ---- reading the inputs --------------------------------------------------------

def data_lines(path):
    """The meaningful lines of a data file, split in words, with line numbers."""
    out = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            # A comment starts at a "#" that begins a word ("s#" is a format).
            line = re.split(r"(?:^|\s)#", line, maxsplit=1)[0].strip()
            if line:
                out.append((number, line.split()))
    return out


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def norm(type_text):
    t = " ".join(type_text.replace("*", " * ").split())
    return t.replace("* *", "**")


class Headers:
    """Prototypes and typedefs of the public headers."""

    def __init__(self, dirs):
        text = ""
        files = []
        for d in dirs:
            files += sorted(glob.glob(os.path.join(d, "*.h")))
        if not files:
            fail("no headers found in " + ", ".join(dirs))
        for path in files:
            with open(path, encoding="utf-8") as f:
                text += strip_comments(f.read()) + "\n"
        text = re.sub(r"#[^\n]*(\\\n[^\n]*)*", " ", text)  # preprocessor lines
        self.records = set()      # struct typedef names (xmlNode)
        self.pointers = {}        # pointer typedefs (xmlNodePtr -> xmlNode)
        self.scalars = set()      # enums and integer typedefs
        self.callbacks = set()    # function pointer typedefs
        for m in re.finditer(r"typedef\s+struct\s+\w*\s*(?:\{[^}]*\}\s*)?(\w+)\s*;", text):
            self.records.add(m.group(1))
        for m in re.finditer(r"typedef\s+void\s+(\w+)\s*;", text):
            self.records.add(m.group(1))
        for m in re.finditer(r"typedef\s+(?:const\s+)?(\w+)\s*\*\s*(\w+)\s*;", text):
            self.pointers[m.group(2)] = m.group(1)
        for m in re.finditer(r"typedef\s+enum\s*\w*\s*\{[^}]*\}\s*(\w+)\s*;", text):
            self.scalars.add(m.group(1))
        for m in re.finditer(r"typedef\s+(?:unsigned\s+)?(?:int|long|short)\s+(\w+)\s*;", text):
            self.scalars.add(m.group(1))
        for m in re.finditer(r"typedef[^;()]*\(\s*\*\s*(\w+)\s*\)", text):
            self.callbacks.add(m.group(1))
        self.protos = {}
        pattern = (r"OSTREL2_API\s+([^;{}()]*?)\b(\w+)\s*\(([^;{}]*?)\)\s*"
                   r"(?:OSTREL2_PRINTF\s*\([^)]*\)\s*)?;")
        for m in re.finditer(pattern, text, flags=re.S):
            result, name, params = norm(m.group(1)), m.group(2), m.group(3)
            self.protos[name] = (result, self.split_params(name, params))

    @staticmethod
    def split_params(name, text):
        text = " ".join(text.split())
        if text in ("", "void"):
            return []
        params = []
        for i, p in enumerate(text.split(",")):
            p = p.strip()
            if "(" in p or p == "...":
                params.append((norm(p), "arg%d" % i))
                continue
            m = re.match(r"(.*?)(\w+)$", p)
            if m and m.group(1).strip() and not m.group(1).strip().endswith("unsigned"):
                params.append((norm(m.group(1)), m.group(2)))
            else:
                params.append((norm(p), "arg%d" % i))
        return params

    def record_of(self, type_text):
        """The record a pointer type points to (xmlNode for 'const xmlNode *'
        or xmlNodePtr), or None."""
        t = type_text.replace("const ", "").strip()
        if t.endswith(" *") and t.count("*") == 1:
            base = t[:-2].strip()
            if base in self.records:
                return base
            return None
        if t in self.pointers and self.pointers[t] in self.records:
            return self.pointers[t]
        return None


class Data:
    def __init__(self, args):
        self.wrappers = []   # (name, group, deprecated)
        path = args.wrappers
        for number, words in data_lines(path):
            if len(words) not in (2, 3) or (len(words) == 3 and words[2] != "deprecated"):
                fail("%s:%d: expected 'name result [deprecated]'" % (path, number))
            group = words[1]
            if group not in SCALAR_GROUPS and group not in HANDLE_TYPES:
                fail("%s:%d: %s: unknown result group '%s'" % (path, number, words[0], group))
            self.wrappers.append((words[0], group, len(words) == 3))
        names = [w[0] for w in self.wrappers]
        dup = sorted({n for n in names if names.count(n) > 1})
        if dup:
            fail("%s: listed twice: %s" % (path, ", ".join(dup)))

        self.sorted_glue, self.extras = [], []
        for number, words in data_lines(args.glue):
            if words[0] not in ("sorted", "extra") or len(words) not in (2, 3):
                fail("%s:%d: expected 'sorted|extra NAME [FUNCTION]'" % (args.glue, number))
            row = (words[1], words[2] if len(words) == 3 else words[1])
            (self.sorted_glue if words[0] == "sorted" else self.extras).append(row)

        self.pending, self.pending_glue = set(), set()
        for number, words in data_lines(args.pending):
            if len(words) == 1:
                self.pending.add(words[0])
            elif len(words) == 2 and words[0] == "glue":
                self.pending_glue.add(words[1])
            else:
                fail("%s:%d: expected 'NAME' or 'glue NAME'" % (args.pending, number))

        self.over = {}
        for number, words in data_lines(args.overrides):
            kind = words[0]
            arity = {"sbuffer": 3, "sized": 3, "format": 2, "eat": 2, "scratch": 3, "copy": 2,
                     "null": (2, 3), "alias": 2, "keep": 3, "release": 2, "intern": 3,
                     "owned": (2, 4), "get": 4, "set": 4}.get(kind)
            if arity is None:
                fail("%s:%d: unknown directive '%s'" % (args.overrides, number, kind))
            n = len(words) - 1
            if (n not in arity) if isinstance(arity, tuple) else n != arity:
                fail("%s:%d: wrong number of words for '%s'" % (args.overrides, number, kind))
            if kind == "owned" and n == 4 and words[3] != "unless":
                fail("%s:%d: expected 'owned FUNC FREE [unless PARAM]'" % (args.overrides, number))
            self.over.setdefault(words[1], []).append((kind, words[2:], number))
        listed = set(names)
        for name in self.over:
            if name not in listed:
                fail("%s: %s has overrides but is not a wrapped function" % (args.overrides, name))

    def directives(self, name, kind):
        return [d for d in self.over.get(name, []) if d[0] == kind]


# ---- the model of one wrapper ----------------------------------------------------

class Param:
    def __init__(self, index, ctype, pname):
        self.index, self.ctype, self.name = index, ctype, pname
        self.code = None        # format code(s)
        self.kind = None        # handle stream string char double int sbuf size
        self.mode = "borrow"    # strings: borrow eat scratch copy null
        self.scratch = 0


def string_base(ctype):
    t = ctype.replace("const ", "").strip()
    if t.endswith(" *") and t.count("*") == 1 and t[:-2].strip() in STRING_BASES:
        return t[:-2].strip()
    return None


def classify_params(name, params, headers, data):
    out = [Param(i, t, n) for i, (t, n) in enumerate(params)]
    by_name = {p.name: p for p in out}

    def param(pname, directive):
        if pname not in by_name:
            fail("%s: %s names no parameter '%s'" % (name, directive, pname))
        return by_name[pname]

    for p in out:
        t = p.ctype
        if t == "FILE *":
            p.kind, p.code = "stream", "O"
        elif string_base(t):
            p.kind, p.code = "string", "z"
            if "const" not in t.split():
                p.mode = None   # must be settled by an override
        elif t == "xmlChar":
            p.kind, p.code = "char", "c"
        elif t in ("double", "float"):
            p.kind, p.code = "double", "d"
        elif t in INT_TYPES or t in headers.scalars:
            p.kind, p.code = "int", "i"
        elif "**" in t or t.replace("const ", "").strip() in headers.callbacks:
            fail("%s: parameter '%s' of type '%s' cannot be taken from Python"
                 % (name, p.name, t))
        elif headers.record_of(t) is not None:
            p.kind, p.code = "handle", "O"
        else:
            fail("%s: parameter '%s' of type '%s' cannot be taken from Python"
                 % (name, p.name, t))

    for _, (buf, size), _ in data.directives(name, "sbuffer"):
        b, s = param(buf, "sbuffer"), param(size, "sbuffer")
        if b.kind != "string" or s.kind != "int" or s.index != b.index + 1:
            fail("%s: sbuffer %s %s is not a buffer followed by its size" % (name, buf, size))
        b.kind, b.code = "sbuf", "s#"
        b.size = s
    for kind in ("eat", "copy"):
        for _, (pname,), _ in data.directives(name, kind):
            p = param(pname, kind)
            if p.kind != "string":
                fail("%s: %s %s is not a string" % (name, kind, pname))
            p.mode = kind
    for _, (pname, size), _ in data.directives(name, "scratch"):
        p = param(pname, "scratch")
        if p.kind != "string" or not size.isdigit():
            fail("%s: scratch %s %s is not a string and a byte count" % (name, pname, size))
        p.mode, p.scratch = "scratch", int(size)
    for _, words, _ in data.directives(name, "null"):
        p = param(words[0], "null")
        if p.kind != "string":
            fail("%s: null %s is not a string" % (name, words[0]))
        p.mode = "null"
        if len(words) == 2:
            s = param(words[1], "null")
            if s.kind != "int":
                fail("%s: null %s %s: the size is not a number" % (name, words[0], words[1]))
            s.kind = "zero"
    for p in out:
        if p.kind == "string" and p.mode is None:
            fail("%s: parameter '%s' of type '%s' is written by the library: the overrides "
                 "must say how (eat, scratch, copy or null)" % (name, p.name, p.ctype))
    return out, by_name


def handle_for_result(result, headers):
    rec = headers.record_of(result)
    if rec is None:
        return None
    if rec in NODE_LIKE:
        return "xmlNodePtr"
    if rec.startswith("html"):
        rec = "xml" + rec[4:]
    return rec + "Ptr"


def result_conversion(name, result, group, headers):
    """The C conversion of the declared result for its group, or a failure."""
    bare = result.replace("const ", "").strip()
    is_const = "const" in result.split()
    ok = None
    if group == "int":
        if result in INT_TYPES - {"long", "unsigned long"} or result == "xmlChar" \
                or result in headers.scalars:
            ok = "ostrel_intWrap(static_cast<int>(%s))"
    elif group == "long":
        if result == "long":
            ok = "ostrel_longWrap(%s)"
    elif group == "double":
        if result == "double":
            ok = "ostrel_doubleWrap(%s)"
    elif group == "none":
        if result == "void":
            ok = ""
    elif group in ("str", "conststr"):
        base = string_base(result)
        if base is not None and is_const == (group == "conststr"):
            prefix = "xmlChar" if base == "xmlChar" else "char"
            ok = "ostrel_%sPtr%sWrap(%%s)" % (prefix, "Const" if is_const else "")
    elif group == "xpath":
        if bare == "xmlXPathObjectPtr" or bare == "xmlXPathObject *":
            ok = "ostrel_xmlXPathObjectPtrWrap(%s)"
    else:
        h = handle_for_result(result, headers)
        if h is not None and h == group:
            ok = "ostrel_%sWrap(%%s)" % group
            if bare != group:
                ok = "ostrel_%sWrap(reinterpret_cast<%s>(%%s))" % (group, group)
    if ok is None:
        h = handle_for_result(result, headers)
        note = " (it comes out as '%s' handles)" % h if h is not None else ""
        fail("%s: declared result '%s' does not fit its result group '%s'%s"
             % (name, result, group, note))
    return ok


# ---- code emission ----------------------------------------------------------------

def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit_function(name, group, deprecated, proto, headers, data):
    result, params = proto
    ps, by_name = classify_params(name, params, headers, data)
    conv = result_conversion(name, result, group, headers)
    fmt = "".join(p.code for p in ps)
    wanted = data.directives(name, "format")
    for _, (want,), _ in wanted:
        if want != fmt:
            fail("%s: the prototype gives the format '%s', the overrides expect '%s'"
                 % (name, fmt, want))
    special = [p for p in ps if p.kind in ("stream", "char", "double")]
    if special and not wanted:
        fail("%s: parameter '%s' is a %s: the overrides must list the wrapper's format"
             % (name, special[0].name, {"stream": "stream", "char": "single character",
                                        "double": "double"}[special[0].kind]))

    L = ["PyObject *ostrel_%s(PyObject *, PyObject *args) {" % name]
    if deprecated:
        L.append("    if (ostrel_deprecationWarning(%s) == -1) return nullptr;" % c_string(name))
    if not ps:
        L.append("    (void)args;")
    targets = []
    for p in ps:
        if p.kind in ("handle", "stream"):
            L.append("    PyObject *py%d;" % p.index)
            targets.append("&py%d" % p.index)
        elif p.kind in ("string",):
            L.append("    const char *s%d;" % p.index)
            targets.append("&s%d" % p.index)
        elif p.kind == "sbuf":
            L.append("    const char *s%d;" % p.index)
            L.append("    Py_ssize_t n%d;" % p.index)
            targets += ["&s%d" % p.index, "&n%d" % p.index]
        elif p.kind == "char":
            L.append("    char c%d;" % p.index)
            targets.append("&c%d" % p.index)
        elif p.kind == "double":
            L.append("    double d%d;" % p.index)
            targets.append("&d%d" % p.index)
        elif p.kind in ("int", "zero"):
            L.append("    int i%d;" % p.index)
            targets.append("&i%d" % p.index)
    if ps:
        L.append("    if (!PyArg_ParseTuple(args, %s, %s)) return nullptr;"
                 % (c_string(fmt + ":" + name), ", ".join(targets)))

    # Bound checks of buffer-and-size pairs.
    for p in ps:
        if p.kind == "sbuf":
            s = p.size
            L.append("    if (static_cast<Py_ssize_t>(i%d) > n%d) return ostrel_sizeError(%s, i%d, n%d);"
                     % (s.index, p.index, c_string(name), s.index, p.index))
    for _, (buf, size), _ in data.directives(name, "sized"):
        if buf not in by_name:
            fail("%s: sized names no parameter '%s'" % (name, buf))
        b = by_name[buf]
        terms = size.split("+")
        for t in terms:
            if t not in by_name or by_name[t].kind != "int":
                fail("%s: sized %s %s: '%s' is not a number parameter" % (name, buf, size, t))
        if b.kind != "string" or b.mode != "borrow" and b.mode != "eat":
            fail("%s: sized %s %s: '%s' is not a string Python passes" % (name, buf, size, buf))
        total = " + ".join("static_cast<long long>(i%d)" % by_name[t].index for t in terms)
        L.append("    {")
        L.append("        long long want = %s;" % total)
        L.append("        Py_ssize_t have = s%d != nullptr ? static_cast<Py_ssize_t>(std::strlen(s%d)) : 0;"
                 % (b.index, b.index))
        L.append("        if (want > have) return ostrel_sizeError(%s, want, have);" % c_string(name))
        L.append("    }")

    # Handles.
    for p in ps:
        if p.kind == "handle":
            L.append("    void *v%d;" % p.index)
            L.append("    if (!ostrel_unwrap(py%d, %s, %d, &v%d)) return nullptr;"
                     % (p.index, c_string(name), p.index + 1, p.index))

    # Strings the library writes or takes.
    cleanups = []
    for p in ps:
        if p.kind != "string":
            continue
        if p.mode == "eat":
            L.append("    xmlChar *e%d = s%d != nullptr ? xmlStrdup(asXml(s%d)) : nullptr;"
                     % (p.index, p.index, p.index))
            L.append("    if (s%d != nullptr && e%d == nullptr) return PyErr_NoMemory();"
                     % (p.index, p.index))
        elif p.mode == "copy":
            L.append("    xmlChar *w%d = s%d != nullptr ? xmlStrdup(asXml(s%d)) : nullptr;"
                     % (p.index, p.index, p.index))
            L.append("    if (s%d != nullptr && w%d == nullptr) return PyErr_NoMemory();"
                     % (p.index, p.index))
            cleanups.append("xmlFree(w%d);" % p.index)
        elif p.mode == "scratch":
            L.append("    xmlChar w%d[%d] = {};" % (p.index, p.scratch))
            L.append("    (void)s%d;" % p.index)
        elif p.mode == "null":
            L.append("    (void)s%d;" % p.index)
    for p in ps:
        if p.kind == "zero":
            L.append("    (void)i%d;" % p.index)

    for _, (pname, ctxt), _ in data.directives(name, "intern"):
        if pname not in by_name or ctxt not in by_name or by_name[pname].kind != "string" \
                or by_name[ctxt].kind != "handle":
            fail("%s: intern %s %s does not name a string and a context" % (name, pname, ctxt))
        pi, ci = by_name[pname].index, by_name[ctxt].index
        L.append("    if (v%d != nullptr && s%d != nullptr) {" % (ci, pi))
        L.append("        auto *ctxt = static_cast<xmlParserCtxtPtr>(v%d);" % ci)
        L.append("        if (ctxt->dict == nullptr) ctxt->dict = xmlDictCreate();")
        L.append("        const xmlChar *interned = ctxt->dict != nullptr ? xmlDictLookup(ctxt->dict, asXml(s%d), -1) : nullptr;" % pi)
        L.append("        if (interned == nullptr) return PyErr_NoMemory();")
        L.append("        s%d = asChars(interned);" % pi)
        L.append("    }")

    # Streams, lent for the call.
    streams = [p for p in ps if p.kind == "stream"]
    for k, p in enumerate(streams):
        L.append("    FILE *f%d = nullptr;" % p.index)
        L.append("    if (py%d != Py_None) {" % p.index)
        L.append("        f%d = ostrel_PyFileGet(py%d);" % (p.index, p.index))
        release = "".join("ostrel_PyFileRelease(f%d); " % q.index for q in streams[:k])
        L.append("        if (f%d == nullptr) { %sreturn nullptr; }" % (p.index, release))
        L.append("    }")

    # A parser context about to be freed lets go of its Python states first.
    for _, (pname,), _ in data.directives(name, "release"):
        p = by_name.get(pname)
        if p is not None and headers.record_of(p.ctype) == "xmlParserCtxt":
            L.append("    ostrel_releaseParserCtxt(static_cast<xmlParserCtxtPtr>(v%d));" % p.index)

    # The call.
    call_args = []
    for p in ps:
        t = p.ctype
        if p.kind == "handle":
            call_args.append("static_cast<%s>(v%d)" % (t, p.index))
        elif p.kind == "stream":
            call_args.append("f%d" % p.index)
        elif p.kind in ("string", "sbuf"):
            src = {"borrow": "s%d", "eat": "e%d", "copy": "w%d", "scratch": "w%d",
                   "null": None}[p.mode if p.kind == "string" else "borrow"]
            if src is None:
                call_args.append("nullptr")
            else:
                call_args.append("(%s)(%s)" % (t, src % p.index))
        elif p.kind == "char":
            call_args.append("static_cast<xmlChar>(static_cast<unsigned char>(c%d))" % p.index)
        elif p.kind == "double":
            call_args.append("static_cast<%s>(d%d)" % (t, p.index))
        elif p.kind == "int":
            call_args.append("static_cast<%s>(i%d)" % (t, p.index))
        elif p.kind == "zero":
            call_args.append("0")
    call = "%s(%s)" % (name, ", ".join(call_args))
    if result == "void":
        L.append("    %s;" % call)
    else:
        L.append("    %s ret = %s;" % (result, call))
    for p in streams:
        L.append("    ostrel_PyFileRelease(f%d);" % p.index)
    for c in cleanups:
        L.append("    " + c)

    # What the library keeps, and lets go.
    keep_result = []
    for _, (pname, key), _ in data.directives(name, "keep"):
        if pname not in by_name or by_name[pname].kind not in ("string", "sbuf"):
            fail("%s: keep %s: not a string parameter" % (name, pname))
        obj = "PyTuple_GET_ITEM(args, %d)" % by_name[pname].index
        if key == "result":
            if result == "void":
                fail("%s: keep %s result: the function returns nothing" % (name, pname))
            owner = data.directives(name, "owned")
            keep_result.append("    if (ret != nullptr && !ostrel_keepAlive(ret, %s)) {" % obj)
            if owner:
                keep_result.append("        %s(ret);" % owner[0][1][0])
            keep_result.append("        return PyErr_NoMemory();")
            keep_result.append("    }")
        elif key == "process":
            L.append("    if (!ostrel_keepAlive(ostrel_processKey(), %s)) return PyErr_NoMemory();" % obj)
        else:
            if key not in by_name or by_name[key].kind != "handle":
                fail("%s: keep %s %s: '%s' is not a context parameter" % (name, pname, key, key))
            k = by_name[key].index
            L.append("    if (v%d != nullptr && s%d != nullptr && !ostrel_keepAlive(v%d, %s)) return PyErr_NoMemory();"
                     % (k, by_name[pname].index, k, obj))
    for _, (pname,), _ in data.directives(name, "release"):
        if pname not in by_name or by_name[pname].kind != "handle":
            fail("%s: release %s: not a context parameter" % (name, pname))
        L.append("    ostrel_dropKept(v%d);" % by_name[pname].index)

    # A callback left an exception: nothing but that exception comes back.
    alias = data.directives(name, "alias")
    alias_var = None
    if alias:
        pname = alias[0][1][0]
        if pname not in by_name or by_name[pname].kind != "string":
            fail("%s: alias %s: not a string parameter" % (name, pname))
        alias_var = "s%d" % by_name[pname].index
    free = None
    if group == "str":
        free = "xmlFree(ret);"
        if alias_var:
            free = "if (asChars(ret) != %s) xmlFree(ret);" % alias_var
    elif group == "xpath":
        free = "xmlXPathFreeObject(ret);"
    for _, words, _ in data.directives(name, "owned"):
        if result == "void":
            fail("%s: owned: the function returns nothing" % name)
        free = "%s(ret);" % words[0]
        if len(words) == 3:
            if words[2] not in by_name or by_name[words[2]].kind != "handle":
                fail("%s: owned ... unless %s: not a handle parameter" % (name, words[2]))
            free = "if (v%d == nullptr) %s(ret);" % (by_name[words[2]].index, words[0])
    L.append("    if (ostrel_pendingError()) {")
    if free:
        L.append("        " + free)
    L.append("        return nullptr;")
    L.append("    }")
    L += keep_result
    if result == "void":
        L.append("    Py_RETURN_NONE;")
    elif alias_var:
        L.append("    if (asChars(ret) == %s) return ostrel_xmlCharPtrConstWrap(ret);" % alias_var)
        L.append("    return %s;" % (conv % "ret"))
    else:
        L.append("    return %s;" % (conv % "ret"))
    L.append("}")
    return "\n".join(L)


def emit_accessor(name, kind, record, field, conv, group):
    L = ["PyObject *ostrel_%s(PyObject *, PyObject *args) {" % name]
    ref = "rec->" + field
    if kind == "get":
        expect = {"int": "int", "str": "conststr", "xstr": "conststr"}.get(conv, conv)
        if expect != group:
            fail("%s: accessor conversion '%s' does not fit its result group '%s'"
                 % (name, conv, group))
        L.append("    PyObject *py0;")
        L.append("    if (!PyArg_ParseTuple(args, %s, &py0)) return nullptr;" % c_string("O:" + name))
        L.append("    void *v0;")
        L.append("    if (!ostrel_unwrap(py0, %s, 1, &v0)) return nullptr;" % c_string(name))
        L.append("    if (v0 == nullptr) Py_RETURN_NONE;")
        L.append("    auto *rec = static_cast<%s *>(v0);" % record)
        if conv == "int":
            L.append("    return ostrel_intWrap(static_cast<int>(%s));" % ref)
        elif conv == "str":
            L.append("    return ostrel_charPtrConstWrap(%s);" % ref)
        elif conv == "xstr":
            L.append("    return ostrel_xmlCharPtrConstWrap(%s);" % ref)
        elif conv in HANDLE_TYPES:
            L.append("    return ostrel_%sWrap(%s);" % (conv, ref))
        else:
            fail("%s: unknown accessor conversion '%s'" % (name, conv))
    else:
        if group != "none":
            fail("%s: a setter returns None, not '%s'" % (name, group))
        code = {"int": "i", "str": "z"}.get(conv, "O")
        if code == "O" and conv not in HANDLE_TYPES:
            fail("%s: unknown accessor conversion '%s'" % (name, conv))
        L.append("    PyObject *py0;")
        var = {"i": "int value;", "z": "const char *value;", "O": "PyObject *value;"}[code]
        L.append("    " + var)
        L.append("    if (!PyArg_ParseTuple(args, %s, &py0, &value)) return nullptr;"
                 % c_string("O" + code + ":" + name))
        L.append("    void *v0;")
        L.append("    if (!ostrel_unwrap(py0, %s, 1, &v0)) return nullptr;" % c_string(name))
        if code == "O":
            L.append("    void *v1;")
            L.append("    if (!ostrel_unwrap(value, %s, 2, &v1)) return nullptr;" % c_string(name))
        L.append("    if (v0 == nullptr) Py_RETURN_NONE;")
        L.append("    auto *rec = static_cast<%s *>(v0);" % record)
        if code == "i":
            L.append("    %s = static_cast<decltype(%s)>(value);" % (ref, ref))
        elif code == "z":
            L.append("    if (%s != nullptr) xmlFree(%s);" % (ref, ref))
            L.append("    %s = nullptr;" % ref)
            L.append("    if (value != nullptr) {")
            L.append("        %s = asChars(xmlStrdup(asXml(value)));" % ref)
            L.append("        if (%s == nullptr) return PyErr_NoMemory();" % ref)
            L.append("    }")
        else:
            L.append("    %s = static_cast<decltype(%s)>(v1);" % (ref, ref))
        L.append("    Py_RETURN_NONE;")
    L.append("}")
    return "\n".join(L)


# ---- the whole run ---------------------------------------------------------------

def defined_glue(source_dir):
    """The ostrel_ functions the hand-written sources define."""
    found = set()
    for path in glob.glob(os.path.join(source_dir, "*.cpp")):
        with open(path, encoding="utf-8") as f:
            for m in re.finditer(r"PyObject\s*\*\s*ostrel_(\w+)\s*\(\s*PyObject\s*\*\s*\w*\s*,",
                                 f.read()):
                found.add(m.group(1))
    return found


def generate(args):
    headers = Headers(args.include_dir)
    data = Data(args)
    glue_defined = defined_glue(args.source_dir)

    wrapper_names = {w[0] for w in data.wrappers}
    glue_names = {n for n, _ in data.sorted_glue + data.extras}
    both = sorted(wrapper_names & glue_names)
    if both:
        fail("glue methods are never generated: %s" % ", ".join(both))
    for n in sorted(data.pending - wrapper_names):
        fail("%s is pending but is not a wrapped function" % n)
    for n in sorted(data.pending_glue - glue_names):
        fail("%s is pending glue but has no glue row" % n)

    # Counts, pending methods counted as present.
    rows = [(n, n) for n, _, _ in data.wrappers] + data.sorted_glue + data.extras
    counts = [
        ("wrappers", len(data.wrappers), EXPECTED_WRAPPERS),
        ("rows", len(rows), EXPECTED_ROWS),
        ("distinct functions", len({f for _, f in rows}), EXPECTED_FUNCTIONS),
        ("distinct names", len({n for n, _ in rows}), EXPECTED_NAMES),
        ("deprecated methods", sum(1 for w in data.wrappers if w[2]), EXPECTED_DEPRECATED),
    ]
    for what, got, want in counts:
        if got != want:
            fail("the table has %d %s, its design %d" % (got, what, want))

    accessors = {}
    for name, dirs in data.over.items():
        for kind, words, _ in dirs:
            if kind in ("get", "set"):
                accessors[name] = (kind, words)

    bodies = []
    for name, group, deprecated in sorted(data.wrappers, key=lambda w: w[0].encode()):
        if name in accessors:
            kind, (record, field, conv) = accessors[name]
            body = emit_accessor(name, kind, record, field, conv, group)
            if deprecated:
                body = body.replace("{\n", "{\n    if (ostrel_deprecationWarning(%s) == -1) return nullptr;\n"
                                    % c_string(name), 1)
            bodies.append((name, body))
            continue
        declared = name in headers.protos
        if name in data.pending:
            if declared:
                fail("%s is declared in the headers now: take it off the pending list" % name)
            continue
        if not declared:
            fail("%s: not declared in the headers (and not pending)" % name)
        bodies.append((name, emit_function(name, group, deprecated, headers.protos[name],
                                           headers, data)))

    for n, f in data.sorted_glue + data.extras:
        if n in data.pending_glue or f in data.pending_glue:
            if f in glue_defined:
                fail("glue %s is written now: take it off the pending list" % n)
        elif f not in glue_defined:
            fail("glue %s: ostrel_%s is not defined in %s (and not pending)"
                 % (n, f, args.source_dir))

    present = {n for n, _ in bodies}
    sorted_rows = [(n, n) for n in present] + [r for r in data.sorted_glue
                                               if r[1] not in data.pending_glue]
    sorted_rows.sort(key=lambda r: r[0].encode())
    extra_rows = [r for r in data.extras if r[1] not in data.pending_glue]

    os.makedirs(args.out_dir, exist_ok=True)
    banner = "// Generated by tools/gen_python.py: do not edit.\n"
    decl = [banner, "#ifndef OSTREL2_PYTHON_GENERATED_WRAPPERS_H",
            "#define OSTREL2_PYTHON_GENERATED_WRAPPERS_H", "",
            '#include "python/wrappers_internal.h"', "", 'extern "C" {']
    decl += ["PyObject *ostrel_%s(PyObject *self, PyObject *args);" % n for n, _ in bodies]
    decl += ["}", "", "#endif", ""]
    write(os.path.join(args.out_dir, "generated_wrappers.h"), "\n".join(decl))

    per_unit = (len(bodies) + WRAPPER_UNITS - 1) // WRAPPER_UNITS
    for u in range(WRAPPER_UNITS):
        part = bodies[u * per_unit:(u + 1) * per_unit]
        text = [banner, '#include "python/generated_wrappers.h"', "", "#include <cstring>", "",
                'extern "C" {', ""]
        for _, body in part:
            text += [body, ""]
        text += ['}  // extern "C"', ""]
        write(os.path.join(args.out_dir, "generated_wrappers_%d.cpp" % u), "\n".join(text))

    table = [banner, '#include "python/generated_wrappers.h"', '#include "python/glue_internal.h"',
             "", "// Rows 1 to %d: wrappers and library-named glue in byte order of their"
             " names; then the hand-written extras in their order." % len(sorted_rows),
             "PyMethodDef ostrel_methodTable[] = {"]
    for n, f in sorted_rows + extra_rows:
        table.append("    {%s, ostrel_%s, METH_VARARGS, nullptr}," % (c_string(n), f))
    table += ["    {nullptr, nullptr, 0, nullptr},", "};", ""]
    write(os.path.join(args.out_dir, "generated_table.cpp"), "\n".join(table))


def write(path, text):
    # Unchanged files keep their time stamps: nothing recompiles for nothing.
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    p = argparse.ArgumentParser(description="Generates the Python module's wrappers.")
    p.add_argument("--include-dir", action="append", required=True)
    p.add_argument("--data-dir", required=True)
    p.add_argument("--source-dir", required=True)
    p.add_argument("--out-dir", required=True)
    p.add_argument("--wrappers")
    p.add_argument("--overrides")
    p.add_argument("--pending")
    p.add_argument("--glue")
    args = p.parse_args(argv)
    for opt, file in (("wrappers", "wrappers.txt"), ("overrides", "wrappers_overrides.txt"),
                      ("pending", "wrappers_pending.txt"), ("glue", "glue_rows.txt")):
        if getattr(args, opt) is None:
            setattr(args, opt, os.path.join(args.data_dir, file))
    try:
        generate(args)
    except GenError as e:
        sys.stderr.write("gen_python.py: error: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
