"""Buffers over Python file objects, the save and canonical-form methods and
the Python input handler."""

import contextlib
import ctypes
import io
import os
import random
import sys
import tempfile
import unittest

import ostrel2mod as m

import support
from support import GlueTest, ParsedDoc, handle


# Non-ASCII text of every UTF-8 length, so that any cut lands inside a
# character somewhere.
WORDS = ["caf\u00e9", "\u00fcber", "\u20ac", "\u65e5\u672c", "\U0001F600", "plain", "\u0434\u0430"]


def mixed_text(size, seed=7):
    rng = random.Random(seed)
    parts, total = [], 0
    while total < size:
        w = rng.choice(WORDS)
        parts.append(w + " ")
        total += len((w + " ").encode())
    return "".join(parts)


def document_of(text):
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>%s</r>\n" % text


class IoWriter:
    """An object with io_write and write: only io_write may be called."""

    def __init__(self, answer=None):
        self.chunks, self.answer, self.closed = [], answer, 0

    def io_write(self, data):
        self.chunks.append(data)
        return self.answer(data) if callable(self.answer) else self.answer

    def write(self, data):
        raise AssertionError("write called beside io_write")

    def io_close(self):
        self.closed += 1


class SurplusReader:
    """io_read answers twice as many characters as asked (a text file's read
    counts characters, the library asks for bytes), as str."""

    def __init__(self, text, factor=2):
        self.text, self.pos, self.factor, self.closed = text, 0, factor, 0

    def io_read(self, n):
        chunk = self.text[self.pos:self.pos + n * self.factor]
        self.pos += len(chunk)
        return chunk

    def io_close(self):
        self.closed += 1


def read_text_through(buffer_handle):
    """Reads a document with the pull reader over an input buffer; the text
    of its text nodes, joined."""
    try:
        # (The reader reads its first bytes as it is made.)
        reader = support.xmlNewTextReader(support.address(buffer_handle), b"mem.xml")
    except BaseException:
        support.xmlFreeParserInputBuffer(support.address(buffer_handle))
        raise
    assert reader
    texts = []
    try:
        while True:
            rc = support.xmlTextReaderRead(reader)
            if rc != 1:
                break
            if support.xmlTextReaderNodeType(reader) == 3:
                texts.append(ctypes.string_at(support.xmlTextReaderConstValue(reader)).decode())
    finally:
        # The reader does not own the buffer it was given.
        support.xmlFreeTextReader(reader)
        support.xmlFreeParserInputBuffer(support.address(buffer_handle))
    return rc, "".join(texts)


def save(file, doc_handle, encoding=None, buffer_encoding=None):
    buf = m.outputBufferCreate(file, buffer_encoding)
    return m.xmlSaveFileTo(buf, doc_handle, encoding), buf


class OutputBuffers(GlueTest):
    def test_io_write_is_preferred_and_none_counts_as_all(self):
        sink = IoWriter()
        with ParsedDoc("<r>x</r>") as doc, self.handing(sink):
            rc, buf = save(sink, doc.handle)
            self.assertGreater(rc, 0)
            self.assertEqual("".join(sink.chunks), '<?xml version="1.0"?>\n<r>x</r>\n')
            self.assertEqual(sink.closed, 1)
            # The save closed the buffer: its handle holds NULL now.
            self.assertIsNone(m.xmlOutputBufferClose(buf))
            del buf

    def test_any_count_counts_as_all(self):
        # A count of characters, a short count, zero: nothing is offered twice.
        for answer in (lambda d: len(d), lambda d: 1, lambda d: 0, lambda d: True):
            sink = IoWriter(answer)
            with ParsedDoc(document_of("\u00e9t\u00e9 " * 3000)) as doc:
                rc, _ = save(sink, doc.handle)
                self.assertGreater(rc, 0)
                self.assertEqual("".join(sink.chunks).encode(),
                                 m.serializeNode(doc.handle, None, 0).encode())

    def test_a_str_result_fails_with_its_message(self):
        sink = IoWriter("no")
        out = io.StringIO()
        with ParsedDoc("<r>x</r>") as doc, contextlib.redirect_stdout(out):
            rc, _ = save(sink, doc.handle)
        self.assertEqual(rc, -1)
        self.assertIn("xmlPythonFileWrite: result is not an Int nor None\n", out.getvalue())

    def test_a_raising_write_raises_after_the_save(self):
        class Failing:
            calls = 0

            def write(self, data):
                Failing.calls += 1
                raise OSError("disk full")

        out = io.StringIO()
        with ParsedDoc("<r>x</r>") as doc, contextlib.redirect_stdout(out):
            buf = m.outputBufferCreate(Failing(), None)
            with self.assertRaisesRegex(OSError, "disk full"):
                m.xmlSaveFileTo(buf, doc.handle, None)
        # Python is not called again once the exception is pending.
        self.assertEqual(Failing.calls, 1)
        self.assertIn("xmlPythonFileWrite: result is NULL\n", out.getvalue())

    def test_no_write_method(self):
        out = io.StringIO()
        with ParsedDoc("<r>x</r>") as doc, contextlib.redirect_stdout(out):
            rc, _ = save(object(), doc.handle)
        self.assertEqual(rc, -1)
        self.assertIn("xmlPythonFileWrite: result is NULL\n", out.getvalue())

    def test_round_trips_of_100k_non_ascii_text(self):
        text = mixed_text(100 * 1024)
        expected = document_of(text).encode()
        with ParsedDoc(expected) as doc:
            serialized = m.serializeNode(doc.handle, None, 0).encode()
            self.assertEqual(serialized, expected)
            # io_write / io_read objects; the reader answers more than asked.
            sink = IoWriter()
            self.assertGreater(save(sink, doc.handle)[0], 0)
            written = "".join(sink.chunks)
            self.assertEqual(written.encode(), expected)
            source = SurplusReader(written, factor=3)
            with self.handing(source):
                rc, got = read_text_through(m.inputBufferCreate(source, None))
            self.assertEqual((rc, got), (0, text))
            self.assertEqual(source.closed, 1)
            # io.BytesIO both ways.
            b = io.BytesIO()
            self.assertGreater(save(b, doc.handle)[0], 0)
            self.assertEqual(b.getvalue(), expected)
            rc, got = read_text_through(m.inputBufferCreate(io.BytesIO(b.getvalue()), None))
            self.assertEqual((rc, got), (0, text))
            # Temporary files in text and binary mode; text mode reads more
            # bytes than asked for every non-ASCII character.
            with tempfile.TemporaryDirectory() as folder:
                for mode in ("", "b"):
                    path = os.path.join(folder, "out" + mode)
                    kwargs = {} if mode else {"encoding": "utf-8", "newline": ""}
                    with open(path, "w" + mode, **kwargs) as f:
                        with self.handing(f):
                            self.assertGreater(save(f, doc.handle)[0], 0)
                        self.assertFalse(f.closed)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), expected)
                    with open(path, "r" + mode, **kwargs) as f:
                        rc, got = read_text_through(m.inputBufferCreate(f, None))
                        self.assertFalse(f.closed)
                    self.assertEqual((rc, got), (0, text))

    def test_flush_boundaries_inside_characters(self):
        # Flushes cut the UTF-8 stream anywhere; each cut character is
        # carried to the next write.
        sink = IoWriter()
        buf = m.outputBufferCreate(sink, None)
        data = ("\u20ac\U0001F600\u00e9x" * 50).encode()
        rng = random.Random(3)
        pos = 0
        while pos < len(data):
            n = rng.randint(1, 7)
            piece = data[pos:pos + n]
            self.assertGreaterEqual(support.xmlOutputBufferWrite(support.address(buf), len(piece), piece), 0)
            self.assertGreaterEqual(m.xmlOutputBufferFlush(buf), 0)
            pos += n
        self.assertEqual(m.xmlOutputBufferClose(buf), len(data))
        self.assertEqual("".join(sink.chunks).encode(), data)
        # A character still incomplete at close fails the close.
        sink = IoWriter()
        buf = m.outputBufferCreate(sink, None)
        support.xmlOutputBufferWrite(support.address(buf), 3, b"a\xe2\x82")
        with self.assertRaises(UnicodeDecodeError):
            m.xmlOutputBufferClose(buf)
        self.assertEqual("".join(sink.chunks), "a")
        self.assertIsNone(m.xmlOutputBufferClose(buf))

    def test_close_and_flush_after_close(self):
        sink = IoWriter()
        with self.handing(sink):
            buf = m.outputBufferCreate(sink, None)
            self.assertIs(m.outputBufferGetPythonFile(buf), sink)
            self.assertEqual(m.xmlOutputBufferClose(buf), 0)
            self.assertIsNone(m.xmlOutputBufferClose(buf))
            self.assertEqual(m.xmlOutputBufferFlush(buf), -1)
            err = io.StringIO()
            with contextlib.redirect_stderr(err):
                self.assertIsNone(m.outputBufferGetPythonFile(buf))
                self.assertIsNone(m.outputBufferGetPythonFile(None))
            self.assertEqual(err.getvalue(), "outputBufferGetPythonFile: obj == NULL\n" * 2)
            del buf

    def test_encoders(self):
        with ParsedDoc(document_of("caf\u00e9")) as doc:
            b = io.BytesIO()
            self.assertGreater(save(b, doc.handle, "ISO-8859-1", "ISO-8859-1")[0], 0)
            self.assertIn(b"caf\xe9", b.getvalue())
            # Output to text files must be UTF-8: other bytes fail the save.
            with self.assertRaises(UnicodeDecodeError):
                save(io.StringIO(), doc.handle, "ISO-8859-1", "ISO-8859-1")
            # An unknown name gives no encoder.
            b = io.BytesIO()
            buf = m.outputBufferCreate(b, "no-such-encoding")
            self.assertGreater(m.xmlSaveFormatFileTo(buf, doc.handle, None, 1), 0)
            self.assertIn("caf\u00e9".encode(), b.getvalue())
            self.assertIsNone(m.xmlOutputBufferClose(buf))


class InputBuffers(GlueTest):
    def test_read_results(self):
        cases = [
            ("bytes", [b"<r>a", b"b</r>", b""], (0, "ab")),
            ("str", ["<r>\u00e9", "</r>", ""], (0, "\u00e9")),
        ]
        for label, chunks, expected in cases:
            with self.subTest(label):
                class Source:
                    def io_read(self, n):
                        return chunks.pop(0) if chunks else b""
                self.assertEqual(read_text_through(m.inputBufferCreate(Source(), None)), expected)

    def test_failures(self):
        class NotString:
            def io_read(self, n):
                return 5

        class Raising:
            def io_read(self, n):
                raise KeyError("gone")

        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            rc, _ = read_text_through(m.inputBufferCreate(NotString(), None))
        self.assertEqual(rc, -1)
        self.assertIn("xmlPythonFileRead: result is not a String\n", out.getvalue())
        out = io.StringIO()
        with contextlib.redirect_stdout(out), self.assertRaises(KeyError):
            read_text_through(m.inputBufferCreate(Raising(), None))
        self.assertIn("xmlPythonFileRead: result is NULL\n", out.getvalue())

    def test_close_drops_the_reference(self):
        source = io.BytesIO(b"<r/>")
        with self.handing(source):
            buf = m.inputBufferCreate(source, "UTF-8")
            support.xmlFreeParserInputBuffer(support.address(buf))
            del buf
        self.assertFalse(source.closed)


def html_doc(text):
    data = text.encode()
    address = support.htmlReadMemory(data, len(data), b"page.html", None, 0)
    assert address
    return address


class SavingNodes(GlueTest):
    def test_serialize_node(self):
        with ParsedDoc('<r xmlns:p="urn:p" a="1"><c>t</c></r>') as doc:
            root = m.children(doc.handle)
            self.assertEqual(m.serializeNode(root, None, 0), '<r xmlns:p="urn:p" a="1"><c>t</c></r>')
            self.assertEqual(m.serializeNode(m.properties(root), None, 0), ' a="1"')
            self.assertEqual(m.serializeNode(doc.handle, None, 1),
                             '<?xml version="1.0"?>\n<r xmlns:p="urn:p" a="1">\n  <c>t</c>\n</r>\n')
            self.assertIsNone(m.serializeNode(None, None, 0))
            self.assertIsNone(m.serializeNode(support.cleared_handle("xmlNodePtr"), None, 0))
            # Non-UTF-8 output fails the str conversion.
            with ParsedDoc("<r>\u00e9</r>") as latin:
                with self.assertRaises(UnicodeDecodeError):
                    m.serializeNode(latin.handle, "ISO-8859-1", 0)
        # A node whose document is not a document.
        fake = support.Doc(type=1)
        node = support.Node(type=1, name=b"x", doc=ctypes.addressof(fake))
        self.assertIsNone(m.serializeNode(handle(ctypes.addressof(node)), None, 0))
        address = html_doc("<html><body><p>hi<br></p></body></html>")
        try:
            h = handle(address, "xmlDocPtr")
            self.assertIn("<p>hi<br></p>", m.serializeNode(h, None, 0))
            # A node of an HTML document is written as HTML.
            body = m.last(handle(support.xmlDocGetRootElement(address)))
            self.assertEqual(m.serializeNode(body, None, 0), "<body><p>hi<br></p></body>")
        finally:
            support.xmlFreeDoc(address)

    def test_save_node_to(self):
        with tempfile.TemporaryDirectory() as folder, ParsedDoc("<r><c>\u00e9</c></r>") as doc:
            path = os.path.join(folder, "out")
            root = m.children(doc.handle)
            cases = [
                (doc.handle, None, b'<?xml version="1.0"?>\n<r><c>&#xE9;</c></r>\n'),
                (doc.handle, "UTF-8", b'<?xml version="1.0" encoding="UTF-8"?>\n<r><c>\xc3\xa9</c></r>\n'),
                (m.children(root), "ISO-8859-1", b"<c>\xe9</c>"),
            ]
            for node, encoding, expected in cases:
                with open(path, "wb") as f:
                    f.write(b"")
                    self.assertGreaterEqual(m.saveNodeTo(node, f, encoding, 0), 0)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), expected)
            with open(path, "wb") as f:
                self.assertEqual(m.saveNodeTo(None, f, None, 0), -1)
                self.assertEqual(m.saveNodeTo(root, None, None, 0), -1)
                self.assertEqual(m.saveNodeTo(root, f, "no-such-encoding", 0), -1)
            self.assertEqual(m.saveNodeTo(root, io.BytesIO(), None, 0), -1)
            # A namespace declaration has no document to write it with.
            with ParsedDoc('<r xmlns:p="urn:p"/>') as nsdoc, open(path, "wb") as f:
                ns = m.xmlNodeGetNsDefs(m.children(nsdoc.handle))
                self.assertEqual(m.saveNodeTo(ns, f, None, 0), -1)
                self.assertEqual(m.serializeNode(ns, None, 0), ' xmlns:p="urn:p"')
            address = html_doc("<html><body><p>caf&eacute;</p></body></html>")
            try:
                h = handle(address, "xmlDocPtr")
                with open(path, "wb") as f:
                    self.assertGreaterEqual(m.saveNodeTo(h, f, None, 0), 0)
                with open(path, "rb") as f:
                    whole = f.read()
                # No encoding and no meta encoding: the HTML handler writes
                # entities for what ASCII cannot hold.
                self.assertIn(b"<p>caf&eacute;</p>", whole)
                body = m.last(handle(support.xmlDocGetRootElement(address)))
                with open(path, "wb") as f:
                    self.assertGreaterEqual(m.saveNodeTo(body, f, "UTF-8", 0), 0)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), "<body><p>caf\u00e9</p></body>".encode())
            finally:
                support.xmlFreeDoc(address)


C14N_DOC = ('<r xmlns="urn:d" xmlns:a="urn:a" xmlns:b="urn:b"><!--c-->'
            '<a:e b:x="1"><f/></a:e></r>')


class CanonicalForms(GlueTest):
    def test_modes_node_sets_and_prefixes(self):
        with ParsedDoc(C14N_DOC) as doc:
            d = doc.handle
            whole = m.xmlC14NDocDumpMemory(d, None, 0, None, 0)
            self.assertEqual(whole, '<r xmlns="urn:d" xmlns:a="urn:a" xmlns:b="urn:b">'
                                    '<a:e b:x="1"><f></f></a:e></r>')
            self.assertIn("<!--c-->", m.xmlC14NDocDumpMemory(d, None, 0, None, 1))
            self.assertEqual(m.xmlC14NDocDumpMemory(d, None, 2, None, 0), whole)
            # Mode 0 does not look at the prefixes at all.
            self.assertEqual(m.xmlC14NDocDumpMemory(d, None, 0, 42, 0), whole)
            e = m.children(m.children(d))
            e = m.next(e)
            sub = [e, m.children(e), None]
            # A node set without namespace nodes writes its elements only.
            self.assertEqual(m.xmlC14NDocDumpMemory(d, sub, 1, None, 0), "<a:e><f></f></a:e>")
            # Exclusive: declarations where they are used; an inclusive
            # prefix keeps its declaration where it stands.
            self.assertEqual(m.xmlC14NDocDumpMemory(d, None, 1, None, 0),
                             '<r xmlns="urn:d"><a:e xmlns:a="urn:a" xmlns:b="urn:b" b:x="1">'
                             '<f></f></a:e></r>')
            self.assertEqual(m.xmlC14NDocDumpMemory(d, None, 1, [b"b"], 0),
                             '<r xmlns="urn:d" xmlns:b="urn:b"><a:e xmlns:a="urn:a" b:x="1">'
                             '<f></f></a:e></r>')
            # An empty list is an empty set, not the whole document.
            self.assertEqual(m.xmlC14NDocDumpMemory(d, [], 0, None, 0), "")
            self.assertEqual(m.xmlC14NDocDumpMemory(d, (), 1, (), 0), "")

    def test_save_to_file(self):
        with ParsedDoc(C14N_DOC) as doc, tempfile.TemporaryFile() as f:
            n = m.xmlC14NDocSaveTo(doc.handle, None, 0, None, 0, f)
            f.seek(0)
            data = f.read()
            self.assertEqual(n, len(data))
            self.assertEqual(data.decode(), m.xmlC14NDocDumpMemory(doc.handle, None, 0, None, 0))

    def test_type_errors(self):
        with ParsedDoc(C14N_DOC) as doc, tempfile.TemporaryFile() as f:
            d = doc.handle
            cases = [
                ((None, None, 0, None, 0), "bad document."),
                ((support.cleared_handle("xmlDocPtr"), None, 0, None, 0), "bad document."),
                ((d, "nodes", 0, None, 0), "must be a tuple or list of nodes."),
                ((d, [1], 0, None, 0), "must be a tuple or list of nodes."),
                ((d, None, 1, "a", 0), "must be a tuple or list of strings."),
                ((d, None, 1, ["a"], 0), "must be a tuple or list of strings."),
            ]
            for args, message in cases:
                with self.subTest(message=message, args=args[1:4]):
                    with self.assertRaisesRegex(TypeError, "^%s$" % message.replace(".", r"\.")):
                        m.xmlC14NDocDumpMemory(*args)
                    with self.assertRaisesRegex(TypeError, "^%s$" % message.replace(".", r"\.")):
                        m.xmlC14NDocSaveTo(*(args + (f,)))
            for bad in (None, io.BytesIO()):
                with self.assertRaisesRegex(TypeError, r"^bad file\.$"):
                    m.xmlC14NDocSaveTo(d, None, 0, None, 0, bad)
            # The library refuses a mode it does not know.
            with self.assertRaisesRegex(Exception, r"^ostrel2 xmlC14NDocDumpMemory failure\.$"):
                m.xmlC14NDocDumpMemory(d, None, 7, None, 0)
            with self.assertRaisesRegex(Exception, r"^ostrel2 xmlC14NDocSaveTo failure\.$"):
                m.xmlC14NDocSaveTo(d, None, 7, None, 0, f)


class Opened:
    def __init__(self, data):
        self.data, self.closed = io.BytesIO(data), 0

    def read(self, n):
        return self.data.read(n)

    def close(self):
        self.closed += 1


class InputHandler(GlueTest):
    def tearDown(self):
        # Leave no Python handler behind.
        try:
            m.xmlUnregisterInputCallback()
        except (IndexError, AssertionError):
            pass

    def parse_file(self, path):
        address = support.xmlReadFile(path.encode(), None, 0)
        if not address:
            return None
        try:
            return support.take_string(support.xmlNodeGetContent(support.xmlDocGetRootElement(address)))
        finally:
            support.xmlFreeDoc(address)

    def test_opener_priority_decline_and_close(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "doc.xml")
            with open(path, "w") as f:
                f.write("<r>on disk</r>")
            seen, opened = [], []

            def opener(uri):
                # (The library also opens its default catalog through it.)
                if folder in uri:
                    seen.append(uri)
                if uri.endswith("virtual.xml"):
                    opened.append(Opened(b"<r>from python</r>"))
                    return opened[-1]
                return None

            with self.handing(opener):
                self.assertIsNone(m.xmlRegisterInputCallback(opener))
                # A second opener keeps the first in use.
                self.assertIsNone(m.xmlRegisterInputCallback(lambda uri: 1 / 0))
                self.assertEqual(self.parse_file(path), "on disk")
                self.assertEqual(self.parse_file(os.path.join(folder, "virtual.xml")), "from python")
                self.assertEqual(len(seen), 2)
                self.assertEqual(opened[0].closed, 1)
                self.assertIsNone(m.xmlUnregisterInputCallback())
            self.assertEqual(self.parse_file(path), "on disk")
            self.assertEqual(len(seen), 2)

    def test_a_raising_opener(self):
        def opener(uri):
            raise LookupError(uri)

        m.xmlRegisterInputCallback(opener)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "doc.xml")
            with open(path, "w") as f:
                f.write("<r>x</r>")
            with self.assertRaises(LookupError):
                self.parse_file(path)

    def test_registration_sequences(self):
        with self.assertRaisesRegex(ValueError, "^input callback is not callable$"):
            m.xmlRegisterInputCallback(3)
        # Without a Python handler nothing is popped.
        with self.assertRaisesRegex(IndexError, "^no input callbacks to pop$"):
            m.xmlUnregisterInputCallback()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "doc.xml")
            with open(path, "w") as f:
                f.write("<r>still</r>")
            self.assertEqual(self.parse_file(path), "still")
            m.xmlRegisterInputCallback(lambda uri: None)
            m.xmlUnregisterInputCallback()
            with self.assertRaises(IndexError):
                m.xmlUnregisterInputCallback()
            self.assertEqual(self.parse_file(path), "still")
            # A library handler registered after the Python one is what the
            # pop removes.
            m.xmlRegisterInputCallback(lambda uri: None)
            match = ctypes.cast(support.lib.xmlFileMatch, ctypes.c_void_p)
            support.xmlRegisterInputCallbacks(match, ctypes.cast(support.lib.xmlFileOpen, ctypes.c_void_p),
                                              ctypes.cast(support.lib.xmlFileRead, ctypes.c_void_p),
                                              ctypes.cast(support.lib.xmlFileClose, ctypes.c_void_p))
            with self.assertRaisesRegex(AssertionError, "^popped non-python input callback$"):
                m.xmlUnregisterInputCallback()
            self.assertIsNone(m.xmlUnregisterInputCallback())
            self.assertEqual(self.parse_file(path), "still")

    def test_cleanup_forgets_the_registration(self):
        m.xmlRegisterInputCallback(lambda uri: None)
        m.xmlPythonCleanupParser()
        with self.assertRaises(IndexError):
            m.xmlUnregisterInputCallback()
        # A new registration works and the files still open.
        calls = []
        m.xmlRegisterInputCallback(lambda uri: calls.append(uri))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "doc.xml")
            with open(path, "w") as f:
                f.write("<r>back</r>")
            self.assertEqual(self.parse_file(path), "back")
        self.assertEqual(len(calls), 1)
        m.xmlUnregisterInputCallback()


class HostileBridges(unittest.TestCase):
    """Reads of arbitrary sizes, surplus, str or bytes, errors and early
    ends, and writes cut anywhere: no crash, no byte lost or doubled, and the
    bridges' references balanced."""

    def test_seeded_mutations(self):
        rng = random.Random(20261227)
        text = mixed_text(6000, seed=11)
        document = document_of(text)
        raw = document.encode()
        for round_ in range(150):
            kind = rng.choice(["bytes", "str", "error", "early", "junk"])
            fail_at = rng.randint(0, 20)

            class Source:
                calls = 0
                pos = 0

                def io_read(self, n):
                    Source.calls += 1
                    if kind == "error" and Source.calls == fail_at:
                        raise RuntimeError("read failed")
                    if kind == "junk" and Source.calls == fail_at:
                        return 1.5
                    if kind == "early" and Source.calls == fail_at:
                        return b""
                    k = max(1, n + rng.randint(-n, 3 * n))
                    if kind == "str" or (kind != "bytes" and rng.random() < 0.5):
                        s = document[Source.pos:Source.pos + k]
                        Source.pos += len(s)
                        return s
                    cut = raw[len(document[:Source.pos].encode()):]
                    # Bytes answers stay on character boundaries so that
                    # the position in the text stays known.
                    piece = cut[:k].decode("utf-8", "ignore")
                    Source.pos += len(piece)
                    return piece.encode()

            src = Source()
            before = sys.getrefcount(src)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                try:
                    rc, got = read_text_through(m.inputBufferCreate(src, None))
                except RuntimeError:
                    rc, got = None, None
            self.assertEqual(sys.getrefcount(src), before, (round_, kind))
            if kind in ("bytes", "str") or Source.calls < fail_at:
                self.assertEqual((rc, got), (0, text), (round_, kind))
            # Writes cut anywhere.
            sink = IoWriter(lambda d: rng.choice([None, 0, len(d), 10 ** 30]))
            buf = m.outputBufferCreate(sink, None)
            pos = 0
            while pos < len(raw):
                n = rng.randint(1, 5000)
                support.xmlOutputBufferWrite(support.address(buf), len(raw[pos:pos + n]), raw[pos:pos + n])
                if rng.random() < 0.3:
                    m.xmlOutputBufferFlush(buf)
                pos += n
            self.assertEqual(m.xmlOutputBufferClose(buf), len(raw))
            self.assertEqual("".join(sink.chunks), document)
            # A write that raises somewhere: the close raises it, nothing
            # more reaches the sink, and the sink's references balance.
            fail_at = rng.randint(1, 6)
            sink = IoWriter()

            def failing(d, sink=sink, fail_at=fail_at):
                if len(sink.chunks) == fail_at:
                    raise OSError("write %d" % fail_at)
                return None

            sink.answer = failing
            before = sys.getrefcount(sink)
            buf = m.outputBufferCreate(sink, None)
            pos, raised = 0, False
            with contextlib.redirect_stdout(io.StringIO()):
                try:
                    while pos < len(raw):
                        n = rng.randint(1, 5000)
                        support.xmlOutputBufferWrite(support.address(buf), len(raw[pos:pos + n]),
                                                     raw[pos:pos + n])
                        pos += n
                except OSError:
                    raised = True
                try:
                    m.xmlOutputBufferClose(buf)
                except OSError:
                    raised = True
            del buf
            self.assertTrue(raised or len(sink.chunks) <= fail_at)
            self.assertLessEqual(len(sink.chunks), fail_at + 1)
            self.assertTrue(document.startswith("".join(sink.chunks)))
            self.assertEqual(sys.getrefcount(sink), before)


class BlockCounts(unittest.TestCase):
    def test_bridges_leave_no_block_under_the_debugging_allocator(self):
        rc, out, err = support.run_fresh("""
            import io, ostrel2mod as m, support, test_io
            m.xmlDebugMemory(1)
            doc = support.ParsedDoc(test_io.document_of("caf\\u00e9 " * 2000))
            blocks = support.xmlMemBlocks()
            for _ in range(3):
                b = io.BytesIO()
                test_io.save(b, doc.handle)
                test_io.save(test_io.IoWriter(), doc.handle)
                test_io.read_text_through(m.inputBufferCreate(io.BytesIO(b.getvalue()), None))
                test_io.read_text_through(m.inputBufferCreate(test_io.SurplusReader(b.getvalue().decode()), None))
                m.xmlOutputBufferClose(m.outputBufferCreate(io.StringIO(), None))
                m.serializeNode(doc.handle, None, 1)
                m.xmlC14NDocDumpMemory(doc.handle, [m.children(doc.handle)], 1, [b"p"], 0)
            assert support.xmlMemBlocks() == blocks, (support.xmlMemBlocks(), blocks)
            print("done")
        """)
        self.assertEqual((rc, out), (0, "done\n"), err)


if __name__ == "__main__":
    unittest.main()
