"""The SAX event bridge: event logs through the whole-file parsers and the
push parsers, the fallbacks, raising handlers, and the reference that a
context holds on its handler object."""

import contextlib
import ctypes
import io
import os
import random
import sys
import tempfile
import unittest
import xml.parsers.expat

import ostrel2mod as m

import support
from support import GlueTest

EVENTS = ["internalSubset", "externalSubset", "entityDecl", "notationDecl", "attributeDecl",
          "elementDecl", "unparsedEntityDecl", "startDocument", "endDocument", "startElement",
          "endElement", "reference", "characters", "ignorableWhitespace",
          "processingInstruction", "comment", "warning", "error", "fatalError", "cdataBlock"]


class Recorder:
    """Logs every event it has a method for: (method, arguments...)."""

    def __init__(self, methods=EVENTS, raising=()):
        self.log = []
        for name in methods:
            setattr(self, name, self._method(name, name in raising))

    def _method(self, name, raises):
        def record(*args):
            self.log.append((name,) + args)
            if raises:
                raise RuntimeError("raised in " + name)
        return record


def joined(log):
    """Runs of text events merged: the parser may cut text anywhere."""
    out = []
    for event in log:
        if out and event[0] in ("characters", "cdataBlock", "data", "cdata") and \
                out[-1][0] == event[0]:
            out[-1] = (event[0], out[-1][1] + event[1])
        else:
            out.append(event)
    return out


@contextlib.contextmanager
def captured():
    """sys.stdout and sys.stderr as strings (the bridge prints through them)."""
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        yield out, err


class Files:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)
        return path


files = Files()


def parse_file(handler, data, name="doc.xml"):
    m.xmlSAXParseFile(handler, files.write(name, data), 0)


# Where xmlParserCtxt keeps its keepBlanks flag (pinned by the layout test).
KEEP_BLANKS_OFFSET = 316


def push(handler, data, splits=(), html=False, keep_blanks=True):
    """Feeds data to a new push parser, cut at the given offsets, and frees
    it through the module. Without keep_blanks the HTML parser hands blanks
    it finds ignorable to ignorableWhitespace (the option would replace that
    slot of the handler)."""
    create = m.htmlCreatePushParser if html else m.xmlCreatePushParser
    feed = support.htmlParseChunk if html else support.xmlParseChunk
    ctxt = create(handler, None, 0, "doc.html" if html else "doc.xml")
    address = support.address(ctxt)
    if not keep_blanks:
        ctypes.c_int.from_address(address + KEEP_BLANKS_OFFSET).value = 0
    cuts = [0] + list(splits) + [len(data)]
    for a, b in zip(cuts, cuts[1:]):
        feed(address, data[a:b], b - a, 0)
    feed(address, None, 0, 1)
    m.xmlFreeParserCtxt(ctxt)


DTD_DOC = """<?xml version="1.0"?>
<!DOCTYPE r [
<!ELEMENT r ANY>
<!ATTLIST r kind (alpha|beta|gamma) "beta" id ID #IMPLIED>
<!ENTITY greeting "hello">
<!NOTATION gif SYSTEM "image/gif">
<!ENTITY pic SYSTEM "pic.gif" NDATA gif>
]>
<r kind="alpha"><e/>text &amp; more<!--note--><?target some data?><![CDATA[<raw>]]></r>
"""

DTD_LOG = [
    ("startDocument",),
    ("internalSubset", "r", None, None),
    ("elementDecl", "r", 2, None),
    ("attributeDecl", "r", "kind", 9, 1, "beta", ["alpha", "beta", "gamma"]),
    ("attributeDecl", "r", "id", 2, 3, None, []),
    ("entityDecl", "greeting", 1, None, None, "hello"),
    ("notationDecl", "gif", None, "image/gif"),
    ("unparsedEntityDecl", "pic", None, "pic.gif", "gif"),
    ("externalSubset", "r", None, None),
    ("startElement", "r", {"kind": "alpha"}),
    ("startElement", "e", None),
    ("endElement", "e"),
    ("characters", "text & more"),
    ("comment", "note"),
    ("processingInstruction", "target", "some data"),
    ("cdataBlock", "<raw>"),
    ("endElement", "r"),
    ("endDocument",),
]

# Documents and the log each gives a recorder of every event. After a fatal
# error the push parser stops and the whole-file parser still ends the
# document: those logs are compared up to the error.
CASES = [
    ("attributes and none", '<a x="1" y="\u00e9t\u00e9"><b/><c z=""/></a>', [
        ("startDocument",), ("startElement", "a", {"x": "1", "y": "\u00e9t\u00e9"}),
        ("startElement", "b", None), ("endElement", "b"),
        ("startElement", "c", {"z": ""}), ("endElement", "c"), ("endElement", "a"),
        ("endDocument",)]),
    ("references", '<!DOCTYPE r SYSTEM "absent.dtd"><r>&#233;&lt;&undeclared;</r>', [
        ("startDocument",), ("internalSubset", "r", None, "absent.dtd"),
        ("externalSubset", "r", None, "absent.dtd"), ("startElement", "r", None),
        ("characters", "\u00e9<"), ("error", "Entity 'undeclared' not defined\n"),
        ("reference", "undeclared"), ("endElement", "r"), ("endDocument",)]),
    ("declarations", DTD_DOC, DTD_LOG),
    ("warning", '<?xml version="1.1"?><r/>', [
        ("startDocument",), ("startElement", "r", None), ("endElement", "r"),
        ("endDocument",)]),
    ("fatal error", '<r a="1" a="2"><e/></r>', [
        ("startDocument",), ("error", "Attribute a redefined\n")]),
]


class EventLogs(GlueTest):
    def check(self, data, expected, feed):
        handler = Recorder()
        before = sys.getrefcount(handler)
        with captured() as (out, _):
            feed(handler, data)
        log = joined(handler.log)
        if expected[-1][0] == "error":
            log = log[:len(expected)]
        # Warnings depend on the version the parser was built for; compare
        # the other events and require any warning to be a str.
        self.assertTrue(all(isinstance(e[1], str) for e in log if e[0] == "warning"))
        self.assertEqual([e for e in log if e[0] != "warning"], expected)
        self.assertEqual(out.getvalue().count("pythonElementDecl: xmlElementContentPtr "
                                              "wrapper missing !\n"),
                         sum(1 for e in expected if e[0] == "elementDecl"))
        self.assertEqual(sys.getrefcount(handler), before)

    def test_whole_file(self):
        for name, doc, expected in CASES:
            with self.subTest(name):
                self.check(doc, expected, parse_file)

    def test_push_parser_at_every_split_point(self):
        for name, doc, expected in CASES:
            data = doc.encode()
            for cut in range(len(data) + 1):
                with self.subTest(name, cut=cut):
                    self.check(data, expected, lambda h, d: push(h, d, [cut]))

    def test_html_through_both_entry_points(self):
        doc = '<html><body><p class="c" hidden>x &amp; &eacute;</p><!--c--></body></html>'
        expected = [("startDocument",), ("startElement", "html", None),
                    ("startElement", "body", None),
                    ("startElement", "p", {"class": "c", "hidden": None}),
                    ("characters", "x & \u00e9"), ("endElement", "p"), ("comment", "c"),
                    ("endElement", "body"), ("endElement", "html"), ("endDocument",)]
        handler = Recorder()
        m.htmlSAXParseFile(handler, files.write("doc.html", doc), "UTF-8")
        self.assertEqual(joined(handler.log), expected)
        data = doc.encode()
        for cut in range(len(data) + 1):
            with self.subTest(cut=cut):
                handler = Recorder()
                before = sys.getrefcount(handler)
                push(handler, data, [cut], html=True)
                self.assertEqual(joined(handler.log), expected)
                self.assertEqual(sys.getrefcount(handler), before)

    def test_no_handler_parses_nothing(self):
        path = files.write("doc.xml", "<r/>")
        self.assertIsNone(m.xmlSAXParseFile(None, path, 0))
        self.assertIsNone(m.htmlSAXParseFile(None, path, None))

    def test_push_parser_without_handler_builds_a_tree(self):
        ctxt = m.xmlCreatePushParser(None, "<r>x</r>", 8, "doc.xml")
        address = support.address(ctxt)
        self.assertEqual(support.xmlParseChunk(address, None, 0, 1), 0)
        doc = ctypes.c_void_p.from_address(address + 16).value  # myDoc
        self.assertTrue(doc)
        support.xmlFreeDoc(doc)
        m.xmlFreeParserCtxt(ctxt)

    def test_chunk_size_beyond_the_string_reads_only_the_string(self):
        handler = Recorder()
        ctxt = m.xmlCreatePushParser(handler, "<r>", 4096, "doc.xml")
        support.xmlParseChunk(support.address(ctxt), b"</r>", 4, 1)
        m.xmlFreeParserCtxt(ctxt)
        self.assertEqual([e[0] for e in handler.log],
                         ["startDocument", "startElement", "endElement", "endDocument"])


class Fallbacks(GlueTest):
    def events_of(self, methods, data, **kw):
        handler = Recorder(methods)
        push(handler, data.encode(), **kw)
        return joined(handler.log)

    def test_start_end_data_cdata(self):
        log = self.events_of(["start", "end", "data", "cdata"],
                             '<r a="1"><e/>t<![CDATA[c]]></r>')
        self.assertEqual(log, [("start", "r", {"a": "1"}), ("start", "e", {}), ("end", "e"),
                               ("data", "t"), ("cdata", "c"), ("end", "r")])

    def test_own_methods_win_over_fallbacks(self):
        log = self.events_of(["startElement", "start", "endElement", "end", "characters",
                              "data", "cdataBlock", "cdata"], "<r>t<![CDATA[c]]></r>")
        self.assertEqual(log, [("startElement", "r", None), ("characters", "t"),
                               ("cdataBlock", "c"), ("endElement", "r")])

    # The HTML parser not keeping blanks hands those between html and head to
    # ignorableWhitespace.
    BLANKS = "<html> <head><title>t</title></head><body>x</body></html>"

    def test_ignorable_whitespace_routes(self):
        table = [
            (["data"], [("data", " tx")]),
            (["characters", "data"], [("data", " "), ("characters", "tx")]),
            (["characters", "data", "ignorableWhitespace"],
             [("ignorableWhitespace", " "), ("characters", "tx")]),
        ]
        for methods, expected in table:
            with self.subTest(methods):
                log = self.events_of(methods, self.BLANKS, html=True, keep_blanks=False)
                self.assertEqual(log, expected)


class RaisingHandlers(GlueTest):
    def test_traceback_printed_and_next_event_delivered(self):
        for method in ["ignorableWhitespace", "processingInstruction", "externalSubset",
                       "startElement", "characters", "error", "startDocument"]:
            with self.subTest(method):
                handler = Recorder(raising=(method,))
                before = sys.getrefcount(handler)
                with captured() as (_, err):
                    if method == "ignorableWhitespace":
                        push(handler, Fallbacks.BLANKS.encode(), html=True, keep_blanks=False)
                    else:
                        push(handler, b'<!DOCTYPE r SYSTEM "absent.dtd"><?pi d?><r>t&u;</r>')
                names = [e[0] for e in handler.log]
                self.assertIn(method, names)
                self.assertIn("Traceback (most recent call last)", err.getvalue())
                self.assertIn("RuntimeError: raised in " + method, err.getvalue())
                # Something came after the raising call.
                self.assertLess(names.index(method), len(names) - 1)
                self.assertIsNone(sys.exc_info()[1])
                self.assertEqual(sys.getrefcount(handler), before)

    def test_every_method_raising(self):
        handler = Recorder(raising=EVENTS)
        before = sys.getrefcount(handler)
        with captured() as (_, err):
            parse_file(handler, DTD_DOC)
        self.assertEqual([e[0] for e in joined(handler.log)], [e[0] for e in DTD_LOG])
        self.assertEqual(err.getvalue().count("Traceback"), len(handler.log))
        self.assertEqual(sys.getrefcount(handler), before)


class HandlerReferences(GlueTest):
    """The context's reference on the handler goes exactly once per take."""

    def setUp(self):
        self.handler = Recorder()
        self.start = sys.getrefcount(self.handler)

    def tearDown(self):
        self.assertEqual(sys.getrefcount(self.handler), self.start)

    def new_context(self):
        ctxt = m.xmlCreatePushParser(self.handler, None, 0, "doc.xml")
        self.assertEqual(sys.getrefcount(self.handler), self.start + 1)
        return ctxt, support.address(ctxt)

    def test_complete_parse_drops_at_end_and_free_drops_nothing(self):
        ctxt, address = self.new_context()
        support.xmlParseChunk(address, b"<r/>", 4, 1)
        self.assertEqual(sys.getrefcount(self.handler), self.start)
        m.xmlFreeParserCtxt(ctxt)

    def test_stopped_parse_drops_at_free(self):
        where = []
        # (The recorder's own method held a reference to it.)
        self.handler.startElement = lambda name, attrs: support.xmlStopParser(where[0])
        self.start = sys.getrefcount(self.handler)
        ctxt, address = self.new_context()
        where.append(address)
        support.xmlParseChunk(address, b"<r><s/>", 7, 0)
        self.assertEqual([e[0] for e in self.handler.log], ["startDocument"])
        self.assertEqual(sys.getrefcount(self.handler), self.start + 1)
        m.xmlFreeParserCtxt(ctxt)

    def test_fatal_error_and_freed_early(self):
        for data in (b'<r a="1" a="2"/>', b"<r><unfinished", b""):
            with self.subTest(data=data):
                ctxt, address = self.new_context()
                if data:
                    support.xmlParseChunk(address, data, len(data), 0)
                m.xmlFreeParserCtxt(ctxt)
                self.assertEqual(sys.getrefcount(self.handler), self.start)

    def test_reset_and_reused(self):
        ctxt, address = self.new_context()
        for round in range(3):
            support.xmlParseChunk(address, b"<r/>", 4, 1)
            self.assertEqual(sys.getrefcount(self.handler), self.start)
            # A second end of document must not take the caller's reference.
            self.assertEqual(support.xmlCtxtResetPush(address, None, 0, b"again.xml", None), 0)
        support.xmlParseChunk(address, b"<r>", 3, 0)
        self.assertEqual(sys.getrefcount(self.handler), self.start + 1)
        m.xmlFreeParserCtxt(ctxt)

    def test_two_contexts_share_one_handler(self):
        first, a = self.new_context()
        second = m.xmlCreatePushParser(self.handler, None, 0, "doc.xml")
        b = support.address(second)
        support.xmlParseChunk(a, b"<r>", 3, 0)
        support.xmlParseChunk(b, b"<r/>", 4, 1)
        support.xmlParseChunk(a, b"</r>", 4, 1)
        support.xmlCtxtResetPush(b, None, 0, None, None)
        support.xmlParseChunk(b, b"<r>", 3, 0)
        m.xmlFreeParserCtxt(first)
        m.xmlFreeParserCtxt(second)

    def test_html_context_freed_early(self):
        ctxt = m.htmlCreatePushParser(self.handler, "<html><body>", 12, "doc.html")
        support.htmlParseChunk(support.address(ctxt), b"<p>", 3, 0)
        m.xmlFreeParserCtxt(ctxt)


class Messages(GlueTest):
    def test_long_non_ascii_message_arrives_as_str(self):
        # The message quotes a 2,000-byte name: cut at 1023 bytes it would
        # end inside a character.
        name = "\u00e9" * 1000
        for cut in (0, 1):
            with self.subTest(cut=cut):
                handler = Recorder()
                push(handler, ("<r>&%s;</r>" % name).encode(), [cut])
                errors = [e[1] for e in handler.log if e[0] == "error"]
                self.assertEqual(len(errors), 1)
                self.assertTrue(errors[0].startswith("Entity '\u00e9\u00e9"))
                self.assertLessEqual(len(errors[0].encode()), 1023)
                self.assertGreater(len(errors[0].encode()), 1020)


def expat_log(data):
    """The oracle: names, attributes and the text of each element run."""
    log = []
    p = xml.parsers.expat.ParserCreate()
    p.StartElementHandler = lambda n, a: log.append(("start", n, dict(a)))
    p.EndElementHandler = lambda n: log.append(("end", n))
    p.CharacterDataHandler = lambda t: log.append(("data", t))
    p.Parse(data, True)
    return joined(log)


def generated_document(rng, depth=0):
    names = ["a", "b", "item", "x-y", "\u00e9l\u00e9ment", "ns:q"]
    texts = ["", "plain", " spaced  out ", "&amp;&lt;&gt;", "caf\u00e9 \u20ac", "&#x1F600;",
             "line\nbreak", "<![CDATA[raw <stuff>]]>"]
    name = rng.choice(names)
    attrs = "".join(' %s%d="%s"' % (rng.choice(["k", "v", "\u00fc"]), i,
                                     rng.choice(["1", "&quot;q&quot;", "\u65e5\u672c", ""]))
                    for i in range(rng.randrange(3)))
    inner = "".join(rng.choice(texts) if rng.random() < 0.5 or depth > 4
                    else generated_document(rng, depth + 1) for _ in range(rng.randrange(4)))
    return "<%s%s>%s</%s>" % (name, attrs, inner, name)


class ExpatOracle(GlueTest):
    def test_generated_documents_give_expats_log(self):
        rng = random.Random(58)
        for i in range(60):
            doc = generated_document(rng)
            with self.subTest(i=i, doc=doc):
                handler = Recorder(["start", "end", "data", "cdata"])
                # CDATA sections are text to expat.
                handler.cdata = handler.data
                push(handler, doc.encode(), [rng.randrange(len(doc.encode()) + 1)])
                self.assertEqual(joined(handler.log), expat_log(doc))


class MutationLoop(GlueTest):
    """Mutated documents, cut at random points, with handlers that raise at
    random: no crash, references balanced, every report a str."""

    SEEDS = [DTD_DOC, "<a x='1'><b>t&amp;</b><![CDATA[c]]><?p d?><!--c--></a>",
             '<html><body><p a=1>x<br>y</body></html>']

    def mutate(self, rng, data):
        data = bytearray(data)
        for _ in range(rng.randrange(1, 6)):
            op = rng.randrange(4)
            pos = rng.randrange(len(data) + 1)
            if op == 0 and data:
                del data[pos:pos + rng.randrange(1, 8)]
            elif op == 1:
                data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 4)))
            elif op == 2:
                data[pos:pos] = rng.choice([b"<", b">", b"&", b"]]>", b"<!", b"\xc3", b"\xe2\x82",
                                            b"&#0;", b"<x>", b"</x>", b"<!ATTLIST r a (p|q) 'p'>"])
            elif data:
                a = rng.randrange(len(data))
                data[a:a] = data[a:a + rng.randrange(1, 20)]
        return bytes(data)

    def test_mutated_documents(self):
        rng = random.Random(5858)
        for i in range(2000):
            data = self.mutate(rng, rng.choice(self.SEEDS).encode())
            raising = {e for e in EVENTS if rng.random() < 0.1}
            handler = Recorder(rng.sample(EVENTS, rng.randrange(len(EVENTS) + 1)) +
                               ["warning", "error", "fatalError"], raising)
            before = sys.getrefcount(handler)
            cuts = sorted(rng.randrange(len(data) + 1) for _ in range(rng.randrange(3)))
            with captured():
                if i % 3 == 2:
                    push(handler, data, cuts, html=True)
                elif i % 3 == 1:
                    parse_file(handler, data)
                else:
                    push(handler, data, cuts)
            with self.subTest(i=i, data=data):
                self.assertIsNone(sys.exc_info()[1])
                self.assertEqual(sys.getrefcount(handler), before)
                for event in handler.log:
                    if event[0] in ("warning", "error", "fatalError"):
                        self.assertIsInstance(event[1], str)


class NoLeaks(unittest.TestCase):
    def test_parses_leave_no_blocks(self):
        rc, out, err = support.run_fresh("""
            import ostrel2mod as m, support, test_sax as t
            def rounds():
                h = t.Recorder()
                t.parse_file(h, t.DTD_DOC)
                t.push(h, t.DTD_DOC.encode(), [40])
                t.push(h, b'<r a="1" a="2"><e>', [3])
                t.push(h, b"<html><body><p>x", [5], html=True)
            # A first round under the debugging allocator replaces what the
            # thread's last error held from before the switch.
            m.xmlDebugMemory(1)
            rounds()
            base = m.xmlMemoryUsed()
            for _ in range(3):
                rounds()
            print(m.xmlMemoryUsed() - base)
        """)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.splitlines()[-1], "0", out + err)


if __name__ == "__main__":
    unittest.main()
