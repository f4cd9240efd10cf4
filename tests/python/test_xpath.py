"""XPath extension functions written in Python, variables set from Python
and the Python entity loader."""

import contextlib
import ctypes
import io
import os
import sys
import tempfile
import unittest

import ostrel2mod as m

import support
from support import GlueTest, ParsedDoc, handle


class Context:
    """An XPath context over a parsed document, freed on leaving the block."""

    def __init__(self, doc):
        self.address = support.xmlXPathNewContext(doc.address)
        self.handle = handle(self.address, "xmlXPathContextPtr")

    def eval(self, expr):
        return support.xpath_value(support.xmlXPathEval(expr.encode(), self.address))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        support.xmlXPathFreeContext(self.address)
        return False


@contextlib.contextmanager
def evaluation(text="<r><a>1</a><b>2</b></r>"):
    with ParsedDoc(text) as doc, Context(doc) as ctxt:
        yield doc, ctxt


class Error(ctypes.Structure):
    _fields_ = [("domain", ctypes.c_int), ("code", ctypes.c_int), ("message", ctypes.c_char_p)]


def last_error():
    lib = support.pylib
    lib.xmlGetLastError.restype = ctypes.c_void_p
    address = lib.xmlGetLastError()
    if not address:
        return None
    e = Error.from_address(address)
    return e.domain, e.code, e.message.decode() if e.message else None


class Functions(GlueTest):
    def tearDown(self):
        # Registrations live until the clean-up.
        m.xmlPythonCleanupParser()

    def test_arguments_arrive_in_written_order_after_the_parser_context(self):
        seen = []

        def f(pctxt, *args):
            seen.append((m.getObjDesc(pctxt), args))
            return len(args)

        with evaluation() as (doc, ctxt), self.handing(f):
            self.assertEqual(m.xmlRegisterXPathFunction(ctxt.handle, "f", None, f), 1)
            self.assertEqual(ctxt.eval("f(1, 'two', 1 = 1)"), 3.0)
            self.assertEqual(ctxt.eval("f()"), 0.0)
            m.xmlPythonCleanupParser()
        self.assertEqual(seen, [("xmlXPathParserContextPtr", (1.0, "two", 1)),
                                ("xmlXPathParserContextPtr", ())])

    def test_result_conversions(self):
        with evaluation() as (doc, ctxt):
            a = m.children(m.children(doc.handle))
            cases = [
                (True, True), (False, False), (2, 2.0), (2.5, 2.5), ("x", "x"), (b"y", "y"),
                ([a, None, "junk"], [support.address(a)]), ([], []),
            ]
            for value, expected in cases:
                with self.subTest(value=value):
                    m.xmlRegisterXPathFunction(ctxt.handle, "v", None, lambda p, value=value: value)
                    self.assertEqual(ctxt.eval("v()"), expected)
            # No XPath form: the evaluation fails.
            for value in (None, (1, 2), {}, object()):
                with self.subTest(value=value):
                    m.xmlRegisterXPathFunction(ctxt.handle, "v", None, lambda p, value=value: value)
                    self.assertIsNone(ctxt.eval("v()"))
            # Node-set arguments arrive as node handles.
            m.xmlRegisterXPathFunction(ctxt.handle, "count2", None,
                                       lambda p, nodes: [n for n in nodes] * 2)
            self.assertEqual(ctxt.eval("count(count2(/r/*))"), 2.0)

    def test_a_raising_function_fails_the_evaluation_and_raises(self):
        calls = []

        def f(p, x):
            calls.append(x)
            raise ZeroDivisionError("inside")

        with evaluation() as (doc, ctxt):
            m.xmlRegisterXPathFunction(ctxt.handle, "f", None, f)
            with self.assertRaisesRegex(ZeroDivisionError, "inside"):
                ctxt.eval("f(1) + f(2)")
            # The second call never ran: Python is not called with an
            # exception pending.
            self.assertEqual(calls, [1.0])
            self.assertEqual(ctxt.eval("1 + 1"), 2.0)

    def test_namespaces_and_replacement(self):
        with evaluation() as (doc, ctxt):
            support.xmlXPathRegisterNs(ctxt.address, b"p", b"urn:p")
            m.xmlRegisterXPathFunction(ctxt.handle, "f", "urn:p", lambda p: "ns")
            m.xmlRegisterXPathFunction(ctxt.handle, "f", None, lambda p: "plain")
            self.assertEqual(ctxt.eval("p:f()"), "ns")
            self.assertEqual(ctxt.eval("f()"), "plain")
            # The same key again replaces the callable.
            first, second = (lambda p: 1), (lambda p: 2)
            before = sys.getrefcount(first)
            m.xmlRegisterXPathFunction(ctxt.handle, "g", None, first)
            m.xmlRegisterXPathFunction(ctxt.handle, "g", None, second)
            self.assertEqual(sys.getrefcount(first), before)
            self.assertEqual(ctxt.eval("g()"), 2.0)
            # A Python function hides a core one of the same name.
            m.xmlRegisterXPathFunction(ctxt.handle, "count", None, lambda p, x: 42)
            self.assertEqual(ctxt.eval("count(/r/*)"), 42.0)

    def test_eleven_registrations_grow_the_registry(self):
        with evaluation() as (doc, ctxt):
            for i in range(25):
                self.assertEqual(
                    m.xmlRegisterXPathFunction(ctxt.handle, "f%d" % i, None, lambda p, i=i: i), 1)
            for i in range(25):
                self.assertEqual(ctxt.eval("f%d()" % i), float(i))

    def test_each_context_calls_its_own_function(self):
        with evaluation() as (doc, one), Context(doc) as two, Context(doc) as three:
            m.xmlRegisterXPathFunction(one.handle, "f", None, lambda p: "one")
            m.xmlRegisterXPathFunction(two.handle, "f", None, lambda p: "two")
            self.assertEqual(one.eval("f()"), "one")
            self.assertEqual(two.eval("f()"), "two")
            self.assertIsNone(three.eval("f()"))

    def test_release_clears_registrations(self):
        def f(p, x):
            return x

        with evaluation() as (doc, ctxt), self.handing(f):
            m.xmlRegisterXPathFunction(ctxt.handle, "f", None, f)
            # A compiled call keeps the dispatcher: after the release it
            # finds nothing, drops its argument and fails with the unknown
            # function error instead of answering its own argument.
            lib = support.pylib
            lib.xmlXPathCtxtCompile.restype = ctypes.c_void_p
            lib.xmlXPathCtxtCompile.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
            lib.xmlXPathCompiledEval.restype = ctypes.c_void_p
            lib.xmlXPathCompiledEval.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
            lib.xmlXPathFreeCompExpr.argtypes = [ctypes.c_void_p]
            comp = lib.xmlXPathCtxtCompile(ctxt.address, b"f('kept')")
            try:
                self.assertEqual(support.xpath_value(lib.xmlXPathCompiledEval(comp, ctxt.address)), "kept")
                m.xmlPythonCleanupParser()
                lib.xmlResetLastError()
                self.assertIsNone(support.xpath_value(lib.xmlXPathCompiledEval(comp, ctxt.address)))
                self.assertEqual(last_error(), (12, 1209, "Unregistered function\n"))
            finally:
                lib.xmlXPathFreeCompExpr(comp)
            self.assertIsNone(ctxt.eval("f(1)"))
            # A new registration after the release works.
            self.assertEqual(m.xmlRegisterXPathFunction(ctxt.handle, "f", None, f), 1)
            self.assertEqual(ctxt.eval("f(3)"), 3.0)
            m.xmlPythonCleanupParser()


class Variables(GlueTest):
    def test_set_and_removed(self):
        with evaluation() as (doc, ctxt):
            cases = [(1.5, 1.5), (4, 4.0), (True, True), ("s", "s"),
                     ([m.children(doc.handle)], [support.address(m.children(doc.handle))])]
            for value, expected in cases:
                with self.subTest(value=value):
                    self.assertEqual(m.xmlXPathRegisterVariable(ctxt.handle, "v", None, value), 0)
                    self.assertEqual(ctxt.eval("$v"), expected)
            self.assertEqual(m.xmlXPathRegisterVariable(ctxt.handle, "v", "urn:x", 7.0), 0)
            # None removes the variable.
            m.xmlXPathRegisterVariable(ctxt.handle, "v", None, None)
            self.assertIsNone(ctxt.eval("$v"))
            # A value that cannot be read raises and changes nothing.
            m.xmlXPathRegisterVariable(ctxt.handle, "w", None, 2.0)
            with self.assertRaises(OverflowError):
                m.xmlXPathRegisterVariable(ctxt.handle, "w", None, 10 ** 30)
            self.assertEqual(ctxt.eval("$w"), 2.0)


class BlockCounts(unittest.TestCase):
    def test_registrations_and_loads_leave_no_block(self):
        rc, out, err = support.run_fresh("""
            import io, ostrel2mod as m, support, test_xpath
            m.xmlDebugMemory(1)
            m.xmlSetEntityLoader(lambda url, id, ctxt: io.BytesIO(b"loaded") if "x.ent" in url else None)
            text = b'<!DOCTYPE r [<!ENTITY e SYSTEM "x.ent">]><r>&e;<a/></r>'
            def round_():
                with support.ParsedDoc("<r><a>1</a></r>") as doc, test_xpath.Context(doc) as ctxt:
                    for i in range(15):
                        m.xmlRegisterXPathFunction(ctxt.handle, "f%d" % i, "urn:u" if i % 2 else None,
                                                   lambda p, *a: list(a[0]) if a else "s")
                    m.xmlXPathRegisterVariable(ctxt.handle, "v", None, "value")
                    support.xmlXPathRegisterNs(ctxt.address, b"u", b"urn:u")
                    assert ctxt.eval("count(u:f1(/r/a))") == 1.0
                    assert ctxt.eval("f0()") == "s"
                    assert ctxt.eval("$v") == "value"
                    try:
                        ctxt.eval("f0(1, 2)")
                        raise AssertionError("no exception")
                    except TypeError:
                        pass
                m.xmlPythonCleanupParser()
                doc = support.py_xmlReadMemory(text, len(text), b"doc.xml", None, 2)
                support.xmlFreeDoc(doc)
            round_()
            blocks = support.xmlMemBlocks()
            for _ in range(3):
                round_()
            assert support.xmlMemBlocks() == blocks, (support.xmlMemBlocks(), blocks)
            print("done")
        """)
        self.assertEqual((rc, out), (0, "done\n"), err)


class EntityLoader(unittest.TestCase):
    """The loader stays installed for the life of the process: each case
    runs in a fresh interpreter."""

    def run_case(self, code):
        rc, out, err = support.run_fresh(code)
        self.assertEqual((rc, out), (0, "done\n"), err)
        return err

    def test_stream_fallback_and_close(self):
        self.run_case("""
            import os, sys, tempfile, io, ostrel2mod as m, support
            folder = tempfile.mkdtemp()
            with open(os.path.join(folder, "disk.ent"), "w") as f:
                f.write("from disk")
            calls, opened = [], []

            class Source:
                def __init__(self, data):
                    self.data, self.closed = io.BytesIO(data), 0
                def read(self, n):
                    return self.data.read(n)
                def close(self):
                    self.closed += 1

            def loader(url, id, ctxt):
                calls.append((os.path.basename(url or ""), id, m.getObjDesc(ctxt)))
                if url.endswith("py.ent"):
                    opened.append(Source(b"from python"))
                    return opened[-1]
                if url.endswith("raises.ent"):
                    raise KeyError(url)
                return None

            try:
                m.setEntityLoader(5)
            except ValueError as e:
                assert str(e) == "entity loader is not callable", e
            before = sys.getrefcount(loader)
            assert m.xmlSetEntityLoader(loader) == 0
            assert sys.getrefcount(loader) == before + 1

            def parse(name):
                text = ('<!DOCTYPE r [<!ENTITY e SYSTEM "%s">]><r>&e;</r>' % name).encode()
                url = os.path.join(folder, "doc.xml").encode()
                doc = support.py_xmlReadMemory(text, len(text), url, None, 2)
                try:
                    return support.take_string(
                        support.xmlNodeGetContent(support.xmlDocGetRootElement(doc)))
                finally:
                    support.xmlFreeDoc(doc)

            assert parse("py.ent") == "from python", parse("py.ent")
            assert all(s.closed == 1 for s in opened), [s.closed for s in opened]
            refs = [sys.getrefcount(s) for s in opened]
            assert parse("disk.ent") == "from disk"
            try:
                parse("raises.ent")
                raise AssertionError("no exception")
            except KeyError:
                pass
            names = [c[0] for c in calls]
            assert names == ["py.ent", "disk.ent", "raises.ent"], calls
            assert calls[0][2] == "xmlParserCtxtPtr", calls
            # Replacing the loader keeps the library loader saved first.
            m.xmlSetEntityLoader(lambda url, id, ctxt: None)
            assert sys.getrefcount(loader) == before
            assert parse("disk.ent") == "from disk"
            print("done")
        """)

    def test_stream_is_named_after_the_url(self):
        err = self.run_case("""
            import io, os, ostrel2mod as m, support
            m.xmlSetEntityLoader(lambda url, id, ctxt: io.BytesIO(b"<broken"))
            text = b'<!DOCTYPE r [<!ENTITY e SYSTEM "http://example.invalid/e.ent">]><r>&e;</r>'
            doc = support.py_xmlReadMemory(text, len(text), b"doc.xml", None, 2)
            if doc:
                support.xmlFreeDoc(doc)
            print("done")
        """)
        self.assertIn("http://example.invalid/e.ent", err)


if __name__ == "__main__":
    unittest.main()
