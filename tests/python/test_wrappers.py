"""The generated wrappers: one per result group and per departure from the
plain rule, the field accessors, deprecation warnings, XPath results, the
mended ownership cases, and the argument rules every wrapper shares."""

import gc
import math
import os
import re
import sys
import tempfile
import unittest
import warnings

import ostrel2mod as m

import support
from support import GlueTest

GENERATED_DIR = os.environ.get("OSTREL2_PYGEN_DIR")

DOC = '<r xmlns:p="urn:p" a="1"><c>text</c><c/></r>'


def parse(text=DOC):
    data = text.encode()
    return m.xmlReadMemory(data, len(data), "mem.xml", None, 0)


class Doc:
    def __init__(self, text=DOC):
        self.handle = parse(text)

    def __enter__(self):
        return self.handle

    def __exit__(self, *exc):
        m.xmlFreeDoc(self.handle)
        return False


# Block counts mean something only under the library's debugging allocator,
# which a process cannot leave once in: BlockCounts runs these tests again in
# a fresh interpreter with it installed.
COUNTING = os.environ.get("OSTREL2_COUNT_BLOCKS") == "1"
if COUNTING:
    m.xmlDebugMemory(1)


def blocks():
    return support.xmlMemBlocks()


class ResultGroups(GlueTest):
    def test_one_wrapper_per_group(self):
        with Doc() as doc:
            root = m.xmlDocGetRootElement(doc)
            ctxt = m.xmlXPathNewContext(doc)
            cases = [
                ("int", lambda: m.xmlStrlen("abc"), 3),
                ("long", lambda: m.xmlGetLineNo(root), 1),
                ("double", lambda: m.xmlXPathCastStringToNumber("2.5"), 2.5),
                ("none", lambda: m.xmlNodeSetName(m.xmlNewNode("x"), "y"), None),
                ("owned str", lambda: m.xmlGetProp(root, "a"), "1"),
                ("borrowed str", lambda: m.xmlStrstr("abcd", "bc"), "bcd"),
                ("xpath", lambda: m.xmlXPathEval("count(//c)", ctxt), 2.0),
            ]
            for what, call, want in cases:
                with self.subTest(what):
                    got = call()
                    self.assertEqual(got, want)
                    self.assertIs(type(got), type(want))
            handles = [
                ("xmlDocPtr", doc), ("xmlNodePtr", root),
                # Attribute, DTD and entity results come out as node handles.
                ("xmlNodePtr", m.xmlHasProp(root, "a")),
                ("xmlNodePtr", m.xmlGetPredefinedEntity("lt")),
                ("xmlXPathContextPtr", ctxt),
                ("xmlNsPtr", m.xmlSearchNs(doc, root, "p")),
            ]
            for type_name, h in handles:
                with self.subTest(type_name):
                    self.assertEqual(m.getObjDesc(h), type_name)
            m.xmlXPathFreeContext(ctxt)
        uri = m.xmlParseURI("http://h/p")
        self.assertEqual(m.getObjDesc(uri), "xmlURIPtr")
        m.xmlFreeURI(uri)
        m.xmlResetLastError()
        self.assertIsNone(m.xmlGetLastError())
        self.assertIsNone(parse("<a>"))
        self.assertEqual(m.getObjDesc(m.xmlGetLastError()), "xmlErrorPtr")
        self.assertIsNone(m.xmlStrdup(None))

    def test_free_functions_free(self):
        before = blocks()
        for _ in range(3):
            with Doc() as doc:
                self.assertEqual(m.xmlStrdup(m.xmlGetNodePath(m.xmlDocGetRootElement(doc))), "/r")
        self.assertEqual(blocks(), before)


class Buffers(GlueTest):
    def test_memory_buffers_parse_the_first_n_bytes(self):
        for data in ("<a/>garbage", b"<a/>garbage", bytearray(b"<a/>")):
            with self.subTest(data=data):
                if isinstance(data, bytearray):
                    # Only read-only buffers are taken.
                    with self.assertRaises(TypeError):
                        m.xmlParseMemory(data, 4)
                    continue
                doc = m.xmlParseMemory(data, 4)
                self.assertEqual(m.name(m.xmlDocGetRootElement(doc)), "a")
                m.xmlFreeDoc(doc)
        self.assertIsNone(m.xmlParseMemory("<a/>garbage", 6))

    def test_sizes_beyond_their_buffer_raise_before_the_call(self):
        cases = [
            ("xmlParseMemory", ("<a/>", 5)),
            ("xmlReadMemory", (b"<a/>", 5, None, None, 0)),
            ("xmlStrndup", ("ab", 3)),
            ("xmlStrndup", (None, 1)),
            ("xmlStrsub", ("abc", 2, 2)),
            ("xmlStrncat", ("x", "ab", 3)),
            ("xmlStrncatNew", ("x", "ab", 3)),
            ("xmlCharStrndup", ("é", 3)),
            ("xmlNewTextLen", ("ab", 3)),
            ("xmlURIUnescapeString", ("a%20", 5, None)),
        ]
        before = blocks()
        for method, args in cases:
            with self.subTest(method=method, args=args):
                with self.assertRaisesRegex(ValueError, r"^%s\(\) size" % method):
                    getattr(m, method)(*args)
        self.assertEqual(blocks(), before)
        # At the bound, and below it, the call is made.
        self.assertEqual(m.xmlStrndup("ab", 2), "ab")
        self.assertEqual(m.xmlStrsub("abc", 1, 2), "bc")
        self.assertEqual(m.xmlCharStrndup("é", 2), "é")
        self.assertEqual(m.xmlStrncat("x", "ab", 1), "xa")

    def test_single_characters_and_doubles(self):
        self.assertEqual(m.xmlStrchr("abc", b"b"), "bc")
        self.assertEqual(m.xmlStrchr("abc", bytearray(b"c")), "c")
        self.assertIsNone(m.xmlStrchr("abc", b"z"))
        with self.assertRaises(TypeError):
            m.xmlStrchr("abc", b"bc")
        self.assertEqual(m.xmlXPathIsNaN(float("nan")), 1)
        self.assertEqual(m.xmlXPathIsInf(-math.inf), -1)
        self.assertEqual(m.xmlXPathCastNumberToString(2), "2")
        self.assertEqual(m.xmlXPathCastNumberToBoolean(0.0), 0)
        self.assertEqual(m.xmlXPathNewFloat(1.5), 1.5)

    def test_streams_write_to_the_files_descriptor(self):
        with Doc("<a/>") as doc, tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "out.xml")
            with open(path, "w") as f:
                f.write("before\n")
                self.assertGreater(m.xmlDocDump(f, doc), 0)
                # On the descriptor already, before Python flushes or closes f.
                with open(path) as g:
                    self.assertEqual(g.read(), 'before\n<?xml version="1.0"?>\n<a/>\n')
                m.xmlDebugDumpString(f, "s")
                m.xmlElemDump(f, doc, m.xmlDocGetRootElement(doc))
                with open(path) as g:
                    self.assertTrue(g.read().endswith("\ns<a/>"))
            with open(path, "a") as f:
                self.assertEqual(m.xmlDocFormatDump(f, doc, 1), 27)
            with open(path) as g:
                self.assertTrue(g.read().endswith('<a/><?xml version="1.0"?>\n<a/>\n'))
        # A listing of a node: kind, attributes, declarations, child count, name.
        with Doc() as doc, tempfile.TemporaryFile("w+") as f:
            root = m.xmlDocGetRootElement(doc)
            m.xmlLsOneNode(f, root)
            f.seek(0)
            self.assertEqual(f.read(), "-an        2 r\n")
            self.assertEqual(m.xmlLsCountNode(root), 2)
            self.assertEqual((m.xmlBoolToText(1), m.xmlBoolToText(0)), ("True", "False"))
        # None passes a NULL stream, which the library refuses.
        with Doc("<a/>") as doc:
            self.assertEqual(m.xmlDocDump(None, doc), -1)
            # An object without a descriptor raises before the library runs.
            with self.assertRaises(TypeError):
                m.xmlDocDump(object(), doc)


class Ownership(GlueTest):
    def test_copies_the_library_takes(self):
        first = "ab"
        self.assertEqual(m.xmlStrcat(first, "cd"), "abcd")
        self.assertEqual(first, "ab")
        self.assertEqual(m.xmlStrncat(first, "cdef", 2), "abcd")
        self.assertIsNone(m.xmlStrcat(None, None))
        before = blocks()
        node = m.xmlNewNodeEatName(None, "eaten")
        self.assertEqual(m.name(node), "eaten")
        m.xmlFreeNode(node)
        with Doc() as doc:
            node = m.xmlNewDocNodeEatName(doc, None, "d", "content")
            self.assertEqual(m.xmlNodeGetContent(node), "content")
            attr = m.xmlNewNsPropEatName(node, None, "at", "v")
            self.assertEqual(m.xmlGetProp(node, "at"), "v")
            self.assertEqual(m.name(attr), "at")
            m.xmlFreeNode(node)
        self.assertEqual(blocks(), before)

    def test_qualified_names_free_only_their_own_copies(self):
        ncname = "local"
        for args, want in [((ncname, None, None, 0), "local"),
                           ((ncname, "p", None, 0), "p:local"),
                           # Python's strings are never handed as memory.
                           ((ncname, "p", "xxxxxxxxxxxxxxxx", 16), "p:local"),
                           ((None, "p", None, 0), None)]:
            with self.subTest(args=args):
                self.assertEqual(m.xmlBuildQName(*args), want)
        self.assertEqual(ncname, "local")

    def test_unescaping_never_writes_into_python_memory(self):
        target = "zzzzzzzz"
        self.assertEqual(m.xmlURIUnescapeString("a%20b", 0, target), "a b")
        self.assertEqual(m.xmlURIUnescapeString("a%20b", 4, None), "a ")
        self.assertEqual(target, "zzzzzzzz")

    def test_written_parameters_get_memory_of_their_own(self):
        out = "...."
        self.assertEqual(m.xmlCopyCharMultiByte(out, 0xE9), 2)
        self.assertEqual(m.xmlCopyChar(0, out, 0x10000), 4)
        self.assertEqual(out, "....")
        path = "/a/./b/../c"
        self.assertEqual(m.xmlNormalizeURIPath(path), 0)
        self.assertEqual(path, "/a/./b/../c")

    def test_buffers_the_library_keeps_stay_alive(self):
        schema = ('<grammar xmlns="http://relaxng.org/ns/structure/1.0">'
                  '<start><element name="a"><empty/></element></start></grammar>')
        # A string made at run time, whose only reference goes to the wrapper.
        ctxt = m.xmlRelaxNGNewMemParserCtxt("".join(list(schema)), len(schema))
        gc.collect()
        rng = m.xmlRelaxNGParse(ctxt)
        self.assertIsNotNone(rng)
        m.xmlRelaxNGFreeParserCtxt(ctxt)
        m.xmlRelaxNGFree(rng)
        pctxt = m.xmlNewParserCtxt()
        text = "".join(["<a>", "x", "</a>"])
        with self.assertWarns(PendingDeprecationWarning):
            m.xmlSetupParserForBuffer(pctxt, text, None)
        del text
        gc.collect()
        self.assertEqual(m.xmlParseDocument(pctxt), 0)
        doc = m.xmlParserGetDoc(pctxt)
        self.assertEqual(m.xmlNodeGetContent(m.xmlDocGetRootElement(doc)), "x")
        m.xmlFreeDoc(doc)
        m.xmlFreeParserCtxt(pctxt)

    def test_the_default_indentation_stays_alive(self):
        first = "".join(["\t", "\t"])
        self.assertEqual(m.xmlThrDefTreeIndentString(first), "  ")
        del first
        gc.collect()
        # The library hands back the string it kept.
        self.assertEqual(m.xmlThrDefTreeIndentString("  "), "\t\t")

    def test_freed_parser_contexts_let_go_of_their_python_states(self):
        def handler(arg, msg, severity, locator):
            pass
        arg = object()
        before = (sys.getrefcount(handler), sys.getrefcount(arg))
        for new, free in [(m.htmlNewParserCtxt, m.htmlFreeParserCtxt),
                          (m.xmlNewParserCtxt, m.xmlFreeParserCtxt)]:
            with self.subTest(free.__name__):
                ctxt = new()
                m.xmlParserCtxtSetErrorHandler(ctxt, handler, arg)
                self.assertGreater(sys.getrefcount(handler), before[0])
                free(ctxt)
                self.assertEqual((sys.getrefcount(handler), sys.getrefcount(arg)), before)

    def test_pushed_names_are_interned(self):
        ctxt = m.xmlNewParserCtxt()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", PendingDeprecationWarning)
            self.assertGreaterEqual(m.namePush(ctxt, "".join(["na", "me"])), 0)
            gc.collect()
            self.assertEqual(m.namePop(ctxt), "name")
        m.xmlFreeParserCtxt(ctxt)


class Accessors(GlueTest):
    def test_uri_fields(self):
        uri = m.xmlCreateURI()
        fields = ["Scheme", "Opaque", "Authority", "Server", "User", "Path", "Query",
                  "Fragment", "QueryRaw"]
        for field in fields:
            with self.subTest(field):
                get, put = getattr(m, "xmlURIGet" + field), getattr(m, "xmlURISet" + field)
                self.assertIsNone(get(uri))
                self.assertIsNone(put(uri, "v-" + field))
                self.assertEqual(get(uri), "v-" + field)
                put(uri, None)
                self.assertIsNone(get(uri))
                put(uri, "again")
        m.xmlURISetPort(uri, 8080)
        self.assertEqual(m.xmlURIGetPort(uri), 8080)
        m.xmlURISetPath(uri, "/p")
        m.xmlURISetOpaque(uri, None)
        m.xmlURISetAuthority(uri, None)
        m.xmlURISetUser(uri, None)
        m.xmlURISetQueryRaw(uri, None)
        m.xmlURISetQuery(uri, None)
        self.assertEqual(m.xmlSaveUri(uri), "again://again:8080/p#again")
        m.xmlFreeURI(uri)

    def test_parser_context_fields(self):
        ctxt = m.xmlNewParserCtxt()
        self.assertIsNone(m.xmlParserGetDoc(ctxt))
        for setter in ("xmlParserSetReplaceEntities", "xmlParserSetValidate",
                       "xmlParserSetPedantic", "xmlParserSetLoadSubset",
                       "xmlParserSetLineNumbers"):
            self.assertIsNone(getattr(m, setter)(ctxt, 1))
        m.xmlFreeParserCtxt(ctxt)
        data = "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a><b/></a>"
        ctxt = m.xmlCreateMemoryParserCtxt(data, len(data))
        m.xmlParserSetValidate(ctxt, 1)
        self.assertEqual(m.xmlParseDocument(ctxt), 0)
        self.assertEqual(m.xmlParserGetWellFormed(ctxt), 1)
        self.assertEqual(m.xmlParserGetIsValid(ctxt), 0)
        doc = m.xmlParserGetDoc(ctxt)
        self.assertEqual(m.name(m.xmlDocGetRootElement(doc)), "a")
        m.xmlFreeDoc(doc)
        m.xmlFreeParserCtxt(ctxt)

    def test_error_fields(self):
        m.xmlResetLastError()
        self.assertIsNone(parse("<a>\n\n</b>"))
        err = m.xmlGetLastError()
        self.assertEqual(m.xmlErrorGetDomain(err), 1)
        self.assertEqual(m.xmlErrorGetLevel(err), 3)
        self.assertEqual(m.xmlErrorGetLine(err), 3)
        self.assertEqual(m.xmlErrorGetFile(err), "mem.xml")
        self.assertIn("line", m.xmlErrorGetMessage(err))
        self.assertGreater(m.xmlErrorGetCode(err), 0)
        m.xmlResetLastError()

    def test_xpath_context_fields(self):
        with Doc() as doc:
            ctxt = m.xmlXPathNewContext(doc)
            root = m.xmlDocGetRootElement(doc)
            self.assertTrue(m.compareNodesEqual(m.xmlXPathGetContextDoc(ctxt), doc))
            self.assertIsNone(m.xmlXPathSetContextNode(ctxt, root))
            self.assertTrue(m.compareNodesEqual(m.xmlXPathGetContextNode(ctxt), root))
            self.assertEqual(m.xmlXPathEval("name(.)", ctxt), "r")
            m.xmlXPathSetContextNode(ctxt, None)
            self.assertIsNone(m.xmlXPathGetContextNode(ctxt))
            m.xmlXPathSetContextDoc(ctxt, None)
            self.assertIsNone(m.xmlXPathGetContextDoc(ctxt))
            self.assertIsInstance(m.xmlXPathGetContextSize(ctxt), int)
            self.assertIsInstance(m.xmlXPathGetContextPosition(ctxt), int)
            self.assertIsNone(m.xmlXPathGetFunction(ctxt))
            self.assertIsNone(m.xmlXPathGetFunctionURI(ctxt))
            m.xmlXPathFreeContext(ctxt)

    def test_none_and_cleared_handles(self):
        getters = ["xmlErrorGetDomain", "xmlErrorGetMessage", "xmlParserGetDoc",
                   "xmlParserGetWellFormed", "xmlURIGetPath", "xmlURIGetPort",
                   "xmlXPathGetContextDoc", "xmlXPathGetFunction", "xmlXPathParserGetContext"]
        setters = [("xmlParserSetValidate", 1), ("xmlURISetPath", "p"), ("xmlURISetPort", 1),
                   ("xmlXPathSetContextDoc", None), ("xmlXPathSetContextNode", None)]
        for h in (None, support.cleared_handle("xmlURIPtr")):
            for name in getters:
                with self.subTest(name=name, handle=h):
                    self.assertIsNone(getattr(m, name)(h))
            for name, value in setters:
                with self.subTest(name=name, handle=h):
                    self.assertIsNone(getattr(m, name)(h, value))


class SchemaValidationContext(GlueTest):
    def test_accessors_through_the_wrappers(self):
        v = m.xmlSchemaNewValidCtxt(None)
        self.assertIsNotNone(v)
        try:
            self.assertEqual(m.xmlSchemaIsValid(v), 1)
            for options, result, after in ((1, 0, 1), (2, -1, 1), (3, -1, 1), (0, 0, 0)):
                self.assertEqual(m.xmlSchemaSetValidOptions(v, options), result)
                self.assertEqual(m.xmlSchemaValidCtxtGetOptions(v), after)
            self.assertIsNone(m.xmlSchemaValidCtxtGetParserCtxt(v))
            name = "instance.xml"
            with self.handing(name):
                self.assertIsNone(m.xmlSchemaValidateSetFilename(v, name))
                self.assertIsNone(m.xmlSchemaValidateSetFilename(v, None))
                self.assertIsNone(m.xmlSchemaValidateSetFilename(v, name))
        finally:
            m.xmlSchemaFreeValidCtxt(v)
        self.assertEqual(m.xmlSchemaIsValid(None), -1)
        self.assertEqual(m.xmlSchemaValidCtxtGetOptions(None), -1)
        self.assertIsNone(m.xmlSchemaValidCtxtGetParserCtxt(None))


class Deprecation(unittest.TestCase):
    def test_warnings_come_before_argument_errors_and_escalate(self):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            with self.assertRaises(TypeError):
                m.xmlParseName()
        self.assertEqual([str(w.message) for w in seen],
                         ["ostrel2mod.xmlParseName is deprecated and will be removed in "
                          "future versions"])
        self.assertIs(seen[0].category, PendingDeprecationWarning)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            for name, args in [("xmlRecoverMemory", ("<a/>", 4)), ("namePush", (None, 3)),
                               ("xmlInitGlobals", ())]:
                with self.subTest(name):
                    with self.assertRaisesRegex(PendingDeprecationWarning, name):
                        getattr(m, name)(*args)

    def test_escalated_warning_calls_nothing(self):
        before = blocks()
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with self.assertRaises(PendingDeprecationWarning):
                m.xmlRecoverMemory("<a/>", 4)
        self.assertEqual(blocks(), before)


class XPathResults(GlueTest):
    def test_every_result_type(self):
        with Doc() as doc:
            ctxt = m.xmlXPathNewContext(doc)
            root = m.xmlDocGetRootElement(doc)
            nodes = m.xmlXPathEval("//c", ctxt)
            self.assertEqual([m.getObjDesc(n) for n in nodes], ["xmlNodePtr"] * 2)
            self.assertEqual(m.xmlXPathEval("//none", ctxt), [])
            self.assertEqual(m.xmlXPathEval("1 = 1", ctxt), 1)
            self.assertTrue(math.isnan(m.xmlXPathEval("number('x')", ctxt)))
            self.assertEqual(m.xmlXPathEval("1 div 0", ctxt), math.inf)
            self.assertEqual(m.xmlXPathEval("string(//c)", ctxt), "text")
            self.assertEqual(m.xmlXPathNewString("s"), "s")
            self.assertEqual(m.xmlXPathNewCString("c"), "c")
            self.assertEqual(m.xmlXPathNewBoolean(5), 1)
            self.assertEqual(len(m.xmlXPathNewNodeSet(root)), 1)
            self.assertEqual(m.xmlXPathNodeEval(root, "count(c)", ctxt), 2.0)
            # A value tree gives its root's children and stays allocated.
            tree = m.xmlNewDocFragment(doc)
            m.xmlAddChild(tree, m.xmlNewDocText(doc, "t"))
            m.xmlAddChild(tree, m.xmlNewDocNode(doc, None, "e", None))
            self.assertEqual([m.type(n) for n in m.xmlXPathNewValueTree(tree)],
                             ["text", "element"])
            before = blocks()
            spaces = m.xmlXPathEval("/r/namespace::*", ctxt)
            self.assertEqual(sorted(m.getObjDesc(n) for n in spaces), ["xmlNsPtr"] * 2)
            if COUNTING:
                self.assertGreater(blocks(), before)
            del spaces
            self.assertEqual(blocks(), before)
            m.xmlXPathFreeContext(ctxt)


def generated_formats():
    formats = {}
    for unit in range(4):
        with open(os.path.join(GENERATED_DIR, "generated_wrappers_%d.cpp" % unit)) as f:
            for fmt, name in re.findall(r'PyArg_ParseTuple\(args, "([^":]*):(\w+)"', f.read()):
                formats[name] = fmt
    return formats


class ArgumentRules(unittest.TestCase):
    @unittest.skipIf(GENERATED_DIR is None, "the build's generated sources are not known")
    def test_one_argument_too_many_raises_naming_the_wrapper(self):
        formats = generated_formats()
        self.assertGreater(len(formats), 600)
        before = blocks()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", PendingDeprecationWarning)
            for name, fmt in sorted(formats.items()):
                count = len(fmt.replace("s#", "s"))
                with self.subTest(name):
                    with self.assertRaisesRegex(
                            TypeError, r"^%s\(\) takes exactly %d arguments? \(%d given\)$"
                            % (name, count, count + 1)):
                        getattr(m, name)(*([None] * (count + 1)))
        self.assertEqual(blocks(), before)

    def test_handles_must_be_handles(self):
        with self.assertRaisesRegex(TypeError, r"^xmlDocGetRootElement\(\) argument 1 must be "
                                               r"a handle"):
            m.xmlDocGetRootElement("doc")
        with self.assertRaisesRegex(TypeError, r"^xmlAddChild\(\) argument 2 must be a handle"):
            m.xmlAddChild(None, 3)


class Callbacks(GlueTest):
    def tearDown(self):
        m.xmlPythonCleanupParser()

    def test_function_name_and_uri_inside_an_extension_function(self):
        seen = []

        def f(pctxt, *args):
            ctxt = m.xmlXPathParserGetContext(pctxt)
            seen.append((m.xmlXPathGetFunction(ctxt), m.xmlXPathGetFunctionURI(ctxt),
                         m.xmlXPathGetContextSize(ctxt), m.xmlXPathGetContextPosition(ctxt)))
            return True

        with Doc() as doc:
            ctxt = m.xmlXPathNewContext(doc)
            self.assertEqual(m.xmlXPathRegisterNs(ctxt, "u", "urn:u"), 0)
            m.xmlRegisterXPathFunction(ctxt, "fun", "urn:u", f)
            self.assertEqual(m.xmlXPathEval("//c[u:fun()]", ctxt).__len__(), 2)
            m.xmlXPathFreeContext(ctxt)
        self.assertEqual(seen, [("fun", "urn:u", 2, 1), ("fun", "urn:u", 2, 2)])

    def test_an_exception_left_by_a_callback_comes_back_alone(self):
        class Raised(Exception):
            pass

        def f(pctxt, *args):
            raise Raised("from f")

        def evaluations():
            with Doc() as doc:
                ctxt = m.xmlXPathNewContext(doc)
                m.xmlRegisterXPathFunction(ctxt, "f", None, f)
                for expr in ("f()", "concat('a', f())", "//c[f()]"):
                    with self.subTest(expr):
                        with self.assertRaisesRegex(Raised, "from f"):
                            m.xmlXPathEval(expr, ctxt)
                m.xmlXPathFreeContext(ctxt)
            m.xmlPythonCleanupParser()

        evaluations()
        before = blocks()
        evaluations()
        self.assertEqual(blocks(), before)


class PendingExceptions(unittest.TestCase):
    def test_owned_results_are_freed_when_a_loader_raised(self):
        # The entity loader stays installed for the life of the process.
        rc, out, err = support.run_fresh("""
            import ostrel2mod as m, support
            m.xmlDebugMemory(1)
            class Raised(Exception):
                pass
            def loader(url, id, ctxt):
                raise Raised(url)
            m.setEntityLoader(loader)
            text = '<!DOCTYPE r [<!ENTITY e SYSTEM "x.ent">]><r>&e;</r>'
            ctxt = m.xmlNewParserCtxt()
            def once():
                for call in (lambda: m.xmlReadMemory(text, len(text), "d.xml", None, 2),
                             lambda: m.xmlReadDoc(text, "d.xml", None, 2),
                             lambda: m.xmlCtxtReadDoc(ctxt, text, "d.xml", None, 2)):
                    try:
                        call()
                    except Raised as e:
                        assert str(e).endswith("x.ent"), e
                    else:
                        raise AssertionError("no exception")
            import warnings
            warnings.simplefilter("ignore")
            once()
            blocks = support.xmlMemBlocks()
            for _ in range(3):
                once()
            assert support.xmlMemBlocks() == blocks, (support.xmlMemBlocks(), blocks)
            print("done")
        """)
        self.assertEqual((rc, out), (0, "done\n"), err)


class BlockCounts(unittest.TestCase):
    def test_wrappers_leave_no_block_behind(self):
        rc, out, err = support.run_fresh("""
            import os, sys, unittest
            os.environ["OSTREL2_COUNT_BLOCKS"] = "1"
            import test_wrappers
            suite = unittest.defaultTestLoader.loadTestsFromNames(
                ["test_wrappers.ResultGroups", "test_wrappers.Buffers",
                 "test_wrappers.Ownership", "test_wrappers.Deprecation",
                 "test_wrappers.XPathResults", "test_wrappers.ArgumentRules",
                 "test_wrappers.Callbacks"])
            result = unittest.TextTestRunner(stream=sys.stdout, verbosity=0).run(suite)
            print("ok" if result.wasSuccessful() else "failed")
        """)
        self.assertEqual(rc, 0, out + err)
        self.assertTrue(out.endswith("ok\n"), out + err)


class ModuleNames(unittest.TestCase):
    def test_exposed_names_are_the_designs_without_the_pending_ones(self):
        here = os.path.dirname(os.path.abspath(__file__))
        data = os.path.join(os.path.dirname(os.path.dirname(here)), "python")

        def words(file):
            with open(os.path.join(data, file)) as f:
                return [line.split("#", 1)[0].split() for line in f
                        if line.split("#", 1)[0].strip()]
        wrappers = {w[0] for w in words("wrappers.txt")}
        glue = {w[1] for w in words("glue_rows.txt")}
        skipped = {w[-1] for w in words("wrappers_pending.txt")}
        self.assertEqual(len(wrappers | glue), 907)
        exposed = {n for n in vars(m) if not n.startswith("__")}
        self.assertEqual(exposed, (wrappers | glue) - skipped)


if __name__ == "__main__":
    unittest.main()
