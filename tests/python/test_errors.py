"""The error-handler bridges: the generic handler, parser contexts, DTD,
RELAX NG and XML Schema validation contexts and the pull reader, with their states, getters
and free methods."""

import ctypes
import unittest

import ostrel2mod as m

import support
from support import GlueTest, handle
from test_sax import Recorder, captured

from ctypes import c_void_p


class Calls:
    """A callable that logs its arguments; raises when told to."""

    def __init__(self, raises=False, probe=None):
        self.calls, self.raises, self.probe = [], raises, probe

    def __call__(self, *args):
        self.calls.append(args + ((self.probe(*args),) if self.probe else ()))
        if self.raises:
            raise RuntimeError("handler raised")


def parse_with(ctxt_address, data, options=0):
    doc = support.xmlCtxtReadMemory(ctxt_address, data, len(data), b"doc.xml", None, options)
    if doc:
        support.xmlFreeDoc(doc)


INVALID = b'<!DOCTYPE r [<!ELEMENT r (a)>]><r><b/></r>'
# A 2,000-byte name in the message: any cut of it at a byte count may land
# inside a character.
LONG_NAME = "\u00e9" * 1000
LONG = ("<r>&%s;</r>" % LONG_NAME).encode()


class GenericHandler(GlueTest):
    def tearDown(self):
        m.xmlRegisterErrorHandler(None, None)

    def test_fragments_reach_the_function_with_its_argument(self):
        f, arg = Calls(), object()
        with self.handing(f, arg):
            self.assertEqual(m.xmlRegisterErrorHandler(f, arg), 1)
            support.py_xmlReadMemory(b"<r>", 3, b"doc.xml", None, 0)
            self.assertTrue(f.calls)
            self.assertTrue(all(c[0] is arg and isinstance(c[1], str) for c in f.calls))
            text = "".join(c[1] for c in f.calls)
            self.assertIn("doc.xml:1: parser error : ", text)
            m.xmlRegisterErrorHandler(None, None)
            f.calls.clear()

    def test_a_raising_function_leaves_its_exception_for_the_caller(self):
        m.xmlRegisterErrorHandler(Calls(raises=True), None)
        with self.assertRaisesRegex(RuntimeError, "handler raised"):
            support.py_xmlReadMemory(b"<r>", 3, b"doc.xml", None, 0)

    def test_none_restores_standard_error_and_long_messages_are_str(self):
        rc, out, err = support.run_fresh("""
            import ostrel2mod as m, support, test_errors as t
            f = t.Calls()
            m.xmlRegisterErrorHandler(f, "arg")
            support.py_xmlReadMemory(t.LONG, len(t.LONG), b"doc.xml", None, 0)
            message = [c[1] for c in f.calls if t.LONG_NAME[:10] in c[1]][0]
            assert message.startswith("Entity '\\u00e9\\u00e9") and len(message.encode()) <= 999
            m.xmlRegisterErrorHandler(None, "arg")
            support.py_xmlReadMemory(b"<r>", 3, b"doc.xml", None, 0)
            print(len(f.calls) > 0)
        """)
        self.assertEqual((rc, out), (0, "True\n"), err)
        self.assertIn("doc.xml:1: parser error : ", err)


class ParserContexts(GlueTest):
    def setUp(self):
        self.address = support.py_xmlNewParserCtxt()
        self.ctxt = handle(self.address, "xmlParserCtxtPtr")

    def tearDown(self):
        if self.ctxt is not None:
            m.xmlFreeParserCtxt(self.ctxt)

    def test_severities_and_arguments(self):
        f, arg = Calls(), ["arg"]
        with self.handing(f, arg):
            self.assertEqual(m.xmlParserCtxtSetErrorHandler(self.ctxt, f, arg), 1)
            self.assertEqual(m.xmlParserCtxtGetErrorHandler(self.ctxt), (f, arg))
            table = [
                (b"<r>", 0, 4, "Premature end of data"),
                (b'<?xml version="1.0" standalone="maybe"?><r/>', 0, 4, "standalone"),
                (INVALID, 16, 2, "Element r content does not follow the DTD"),
                (b'<?xml version="1.1"?><r/>', 0, 3, "Unsupported version '1.1'"),
            ]
            for data, options, severity, text in table:
                with self.subTest(data=data):
                    f.calls.clear()
                    parse_with(self.address, data, options)
                    calls = [c for c in f.calls if c[2] == severity]
                    self.assertTrue(calls, f.calls)
                    self.assertIn(text, "".join(c[1] for c in calls))
                    self.assertTrue(all(c[0] is arg and c[3] is None for c in f.calls))
                    calls = None
            f.calls.clear()
            m.xmlFreeParserCtxt(self.ctxt)
            self.ctxt = None

    def test_none_restores_the_library_reporters(self):
        f, arg = Calls(), "arg"
        m.xmlParserCtxtSetErrorHandler(self.ctxt, f, arg)
        self.assertNotEqual(support.sax_slot(self.address, support.SAX_ERROR_SLOT),
                            support.function_address("xmlParserError"))
        self.assertEqual(m.xmlParserCtxtSetErrorHandler(self.ctxt, None, arg), 1)
        self.assertEqual(m.xmlParserCtxtGetErrorHandler(self.ctxt), (None, arg))
        self.assertEqual(support.sax_slot(self.address, support.SAX_ERROR_SLOT),
                         support.function_address("xmlParserError"))
        self.assertEqual(support.sax_slot(self.address, support.SAX_WARNING_SLOT),
                         support.function_address("xmlParserWarning"))
        # The library's printer goes to the generic channel.
        printed = Calls()
        m.xmlRegisterErrorHandler(printed, None)
        try:
            parse_with(self.address, b"<r>")
        finally:
            m.xmlRegisterErrorHandler(None, None)
        self.assertEqual(f.calls, [])
        self.assertIn("doc.xml:1: parser error : Premature end of data",
                      "".join(c[1] for c in printed.calls))

    def test_raising_handler_is_printed_and_the_parse_goes_on(self):
        f = Calls(raises=True)
        m.xmlParserCtxtSetErrorHandler(self.ctxt, f, None)
        with captured() as (_, err):
            parse_with(self.address, b'<r xmlns="rel"><a></r>')
        self.assertGreaterEqual(len(f.calls), 2)
        self.assertEqual(err.getvalue().count("RuntimeError: handler raised"), len(f.calls))

    def test_long_non_ascii_message_arrives_as_str(self):
        f = Calls()
        m.xmlParserCtxtSetErrorHandler(self.ctxt, f, None)
        parse_with(self.address, LONG)
        message = f.calls[0][1]
        self.assertTrue(message.startswith("Entity '\u00e9\u00e9"))
        self.assertLessEqual(len(message.encode()), 999)
        self.assertGreater(len(message.encode()), 996)

    def test_no_context_and_no_state(self):
        self.assertEqual(m.xmlParserCtxtSetErrorHandler(None, Calls(), None), -1)
        self.assertEqual(m.xmlParserCtxtGetErrorHandler(None), (None, None))
        self.assertEqual(m.xmlParserCtxtGetErrorHandler(self.ctxt), (None, None))
        self.assertIsNone(m.xmlFreeParserCtxt(None))

    def test_private_word_of_other_code_is_left_alone(self):
        # The reader and XInclude keep their own records there.
        theirs = ctypes.create_string_buffer(b"not a state", 64)
        word = c_void_p.from_address(self.address + support.PARSER_CTXT_PRIVATE_OFFSET)
        word.value = ctypes.addressof(theirs)
        f = Calls()
        with self.handing(f):
            self.assertEqual(m.xmlParserCtxtSetErrorHandler(self.ctxt, f, None), -1)
            self.assertEqual(m.xmlParserCtxtGetErrorHandler(self.ctxt), (None, None))
            m.xmlFreeParserCtxt(self.ctxt)
            self.ctxt = None
        self.assertEqual(theirs.value, b"not a state")


class SaxContexts(GlueTest):
    """A context over a Python SAX handler hands that object to its error
    slots: it is never read as a parser context."""

    def test_parser_handler_on_a_sax_context(self):
        handler, f = Recorder(), Calls()
        with self.handing(handler, f):
            ctxt = m.xmlCreatePushParser(handler, None, 0, "doc.xml")
            address = support.address(ctxt)
            self.assertEqual(m.xmlParserCtxtSetErrorHandler(ctxt, f, "arg"), 1)
            data = b'<?xml version="1.1"?><!DOCTYPE r SYSTEM "absent.dtd"><r>&u;</r>'
            support.xmlParseChunk(address, data, len(data), 1)
            self.assertEqual([c[2] for c in f.calls], [3, 4])
            self.assertTrue(all(c[0] == "arg" for c in f.calls))
            self.assertNotIn("error", [e[0] for e in handler.log])
            # None gives the events back to the handler's own methods.
            m.xmlParserCtxtSetErrorHandler(ctxt, None, None)
            support.xmlCtxtResetPush(address, None, 0, None, None)
            support.xmlParseChunk(address, data, len(data), 1)
            self.assertEqual(len(f.calls), 2)
            self.assertIn("error", [e[0] for e in handler.log])
            self.assertIn("warning", [e[0] for e in handler.log])
            m.xmlFreeParserCtxt(ctxt)
            f.calls.clear()

    def test_two_sax_contexts_on_one_handler_each_find_their_own(self):
        handler, f, g = Recorder(), Calls(), Calls()
        first = m.xmlCreatePushParser(handler, None, 0, "one.xml")
        second = m.xmlCreatePushParser(handler, None, 0, "two.xml")
        m.xmlParserCtxtSetErrorHandler(first, f, "first")
        m.xmlParserCtxtSetErrorHandler(second, g, "second")
        support.xmlParseChunk(support.address(second), b"<r>&a;</r>", 10, 1)
        support.xmlParseChunk(support.address(first), b"<r>&b;</r>", 10, 1)
        self.assertEqual([c[:2] for c in f.calls], [("first", "Entity 'b' not defined\n")])
        self.assertEqual([c[:2] for c in g.calls], [("second", "Entity 'a' not defined\n")])
        m.xmlFreeParserCtxt(first)
        m.xmlFreeParserCtxt(second)


class DtdValidation(GlueTest):
    def validate(self, vctxt, data=INVALID):
        with support.ParsedDoc(data) as doc:
            return support.xmlValidateDocument(support.address(vctxt), doc.address)

    def test_error_and_warning_callables(self):
        error, warning, arg = Calls(), Calls(), object()
        with self.handing(error, warning, arg):
            vctxt = handle(support.xmlNewValidCtxt(), "xmlValidCtxtPtr")
            self.assertEqual(m.xmlSetValidErrors(vctxt, error, warning, arg), 1)
            self.assertEqual(self.validate(vctxt), 0)
            self.assertTrue(error.calls)
            self.assertTrue(all(c[1] is arg for c in error.calls))
            self.assertIn("Element r content does not follow the DTD",
                          "".join(c[0] for c in error.calls))
            m.xmlFreeValidCtxt(vctxt)
            error.calls.clear()

    def test_arg_left_out_is_none_and_a_new_call_releases_the_old_state(self):
        first, second = Calls(), Calls()
        with self.handing(first, second):
            vctxt = handle(support.xmlNewValidCtxt(), "xmlValidCtxtPtr")
            m.xmlSetValidErrors(vctxt, first, first)
            m.xmlSetValidErrors(vctxt, second, None)
            self.validate(vctxt)
            self.assertEqual(first.calls, [])
            self.assertTrue(second.calls)
            self.assertTrue(all(c[1] is None for c in second.calls))
            m.xmlFreeValidCtxt(vctxt)

    def test_raising_callable_is_printed(self):
        error = Calls(raises=True)
        vctxt = handle(support.xmlNewValidCtxt(), "xmlValidCtxtPtr")
        m.xmlSetValidErrors(vctxt, error, None)
        with captured() as (_, err):
            self.validate(vctxt, b'<!DOCTYPE r [<!ELEMENT r EMPTY>]><r><a/><b/></r>')
        self.assertGreaterEqual(len(error.calls), 2)
        self.assertEqual(err.getvalue().count("RuntimeError: handler raised"), len(error.calls))
        m.xmlFreeValidCtxt(vctxt)

    def test_none_context(self):
        self.assertEqual(m.xmlSetValidErrors(None, Calls(), Calls()), -1)
        self.assertIsNone(m.xmlFreeValidCtxt(None))


SCHEMA = b"""<element name="r" xmlns="http://relaxng.org/ns/structure/1.0">
  <element name="a"><text/></element></element>"""


class RelaxNG(GlueTest):
    def setUp(self):
        pctxt = support.xmlRelaxNGNewMemParserCtxt(SCHEMA, len(SCHEMA))
        self.schema = support.xmlRelaxNGParse(pctxt)
        support.xmlRelaxNGFreeParserCtxt(pctxt)
        self.assertTrue(self.schema)
        self.vctxt = handle(support.xmlRelaxNGNewValidCtxt(self.schema),
                            "xmlRelaxNGValidCtxtPtr")

    def tearDown(self):
        if self.vctxt is not None:
            m.xmlRelaxNGFreeValidCtxt(self.vctxt)
        support.xmlRelaxNGFree(self.schema)

    def validate(self, data=b"<r><b/></r>"):
        with support.ParsedDoc(data) as doc:
            return support.xmlRelaxNGValidateDoc(support.address(self.vctxt), doc.address)

    def test_errors_reach_the_callable_and_a_second_call_reuses_the_state(self):
        first, second, error, warning, arg = Calls(), Calls(), Calls(), Calls(), object()
        with self.handing(first, second, error, warning, arg):
            self.assertEqual(m.xmlRelaxNGSetValidErrors(self.vctxt, first, second), 1)
            state = c_void_p()
            support.raw_xmlRelaxNGGetValidErrors(support.address(self.vctxt), None, None,
                                                 ctypes.byref(state))
            self.assertEqual(m.xmlRelaxNGSetValidErrors(self.vctxt, error, warning, arg), 1)
            again = c_void_p()
            support.raw_xmlRelaxNGGetValidErrors(support.address(self.vctxt), None, None,
                                                 ctypes.byref(again))
            self.assertEqual(state.value, again.value)
            self.assertEqual(self.validate(), 1)
            self.assertEqual(first.calls, [])
            self.assertTrue(error.calls)
            self.assertTrue(all(c[1] is arg for c in error.calls))
            m.xmlRelaxNGFreeValidCtxt(self.vctxt)
            self.vctxt = None
            error.calls.clear()

    def test_user_data_of_other_code_is_left_alone(self):
        # Someone else's relay (the reader's, say) with a record of its own.
        theirs = ctypes.create_string_buffer(b"relay record", 64)
        relay = support.function_address("xmlParserValidityError")
        support.raw_xmlRelaxNGSetValidErrors(support.address(self.vctxt), relay, relay,
                                             ctypes.addressof(theirs))
        m.xmlRelaxNGFreeValidCtxt(self.vctxt)
        self.vctxt = None
        self.assertEqual(theirs.value, b"relay record")

    def test_setting_over_other_code_makes_a_state_of_its_own(self):
        theirs = ctypes.create_string_buffer(b"relay record", 64)
        relay = support.function_address("xmlParserValidityError")
        support.raw_xmlRelaxNGSetValidErrors(support.address(self.vctxt), relay, relay,
                                             ctypes.addressof(theirs))
        error = Calls()
        self.assertEqual(m.xmlRelaxNGSetValidErrors(self.vctxt, error, None), 1)
        self.validate()
        self.assertTrue(error.calls)
        self.assertEqual(theirs.value, b"relay record")

    def test_none_context(self):
        self.assertEqual(m.xmlRelaxNGSetValidErrors(None, Calls(), Calls()), -1)
        self.assertIsNone(m.xmlRelaxNGFreeValidCtxt(None))


# The printf-like callbacks of a validation context, called as the library
# calls them; the interpreter lock stays held across the call.
_report = ctypes.PYFUNCTYPE(None, c_void_p, ctypes.c_char_p, ctypes.c_char_p)


class XmlSchema(GlueTest):
    """The validator reports through the callbacks that the setter installs;
    the tests call them as it does, with the user data it holds."""

    def setUp(self):
        self.vctxt = handle(support.xmlSchemaNewValidCtxt(None), "xmlSchemaValidCtxtPtr")
        self.assertTrue(support.address(self.vctxt))

    def tearDown(self):
        if self.vctxt is not None:
            m.xmlSchemaFreeValidCtxt(self.vctxt)

    def installed(self):
        error, warning, data = c_void_p(), c_void_p(), c_void_p()
        self.assertEqual(support.raw_xmlSchemaGetValidErrors(
            support.address(self.vctxt), ctypes.byref(error), ctypes.byref(warning),
            ctypes.byref(data)), 0)
        return error.value, warning.value, data.value

    def report(self, which, text=b"%s\n", value=b"value"):
        error, warning, data = self.installed()
        _report(error if which == "error" else warning)(data, text, value)

    def test_severity_picks_the_callable_and_the_arg_comes_second(self):
        error, warning, arg = Calls(), Calls(), object()
        with self.handing(error, warning, arg):
            self.assertEqual(m.xmlSchemaSetValidErrors(self.vctxt, error, warning, arg), 1)
            self.report("error", b"Element '%s': not expected.\n", b"b")
            self.report("warning", b"just %s\n", b"a warning")
            self.assertEqual(error.calls, [("Element 'b': not expected.\n", arg)])
            self.assertEqual(warning.calls, [("just a warning\n", arg)])
            m.xmlSchemaFreeValidCtxt(self.vctxt)
            self.vctxt = None
            error.calls.clear()
            warning.calls.clear()

    def test_arg_left_out_is_none_and_a_second_call_reuses_the_state(self):
        first, second, error, warning = Calls(), Calls(), Calls(), Calls()
        with self.handing(first, second, error, warning):
            self.assertEqual(m.xmlSchemaSetValidErrors(self.vctxt, first, second), 1)
            _, _, state = self.installed()
            self.assertTrue(state)
            self.assertEqual(m.xmlSchemaSetValidErrors(self.vctxt, error, warning), 1)
            err_fn, warn_fn, again = self.installed()
            self.assertEqual(state, again)
            self.assertNotEqual(err_fn, warn_fn)
            self.report("error")
            self.assertEqual(first.calls, [])
            self.assertEqual(error.calls, [("value\n", None)])
            m.xmlSchemaFreeValidCtxt(self.vctxt)
            self.vctxt = None
            error.calls.clear()

    def test_none_callable_is_not_called_and_a_raising_one_is_printed(self):
        error = Calls(raises=True)
        self.assertEqual(m.xmlSchemaSetValidErrors(self.vctxt, error, None, "a"), 1)
        with captured() as (_, err):
            self.report("warning")
            self.report("error")
        self.assertEqual(error.calls, [("value\n", "a")])
        self.assertIn("handler raised", err.getvalue())

    def test_user_data_of_other_code_is_left_alone(self):
        theirs = ctypes.create_string_buffer(b"relay record", 64)
        relay = support.function_address("xmlParserValidityError")
        support.raw_xmlSchemaSetValidErrors(support.address(self.vctxt), relay, relay,
                                            ctypes.addressof(theirs))
        m.xmlSchemaFreeValidCtxt(self.vctxt)
        self.vctxt = None
        self.assertEqual(theirs.value, b"relay record")

    def test_setting_over_other_code_makes_a_state_of_its_own(self):
        theirs = ctypes.create_string_buffer(b"relay record", 64)
        relay = support.function_address("xmlParserValidityError")
        support.raw_xmlSchemaSetValidErrors(support.address(self.vctxt), relay, relay,
                                            ctypes.addressof(theirs))
        error = Calls()
        self.assertEqual(m.xmlSchemaSetValidErrors(self.vctxt, error, None), 1)
        _, _, state = self.installed()
        self.assertNotEqual(state, ctypes.addressof(theirs))
        self.report("error")
        self.assertEqual(error.calls, [("value\n", None)])
        self.assertEqual(theirs.value, b"relay record")

    def test_long_non_ascii_message_arrives_as_str(self):
        error = Calls()
        self.assertEqual(m.xmlSchemaSetValidErrors(self.vctxt, error, None), 1)
        self.report("error", b"%s", LONG_NAME.encode() * 2)
        self.assertEqual(len(error.calls), 1)
        message = error.calls[0][0]
        self.assertIsInstance(message, str)
        self.assertTrue(set(message) <= {"\u00e9"})

    def test_none_context(self):
        self.assertEqual(m.xmlSchemaSetValidErrors(None, Calls(), Calls()), -1)
        self.assertIsNone(m.xmlSchemaFreeValidCtxt(None))


def line_of(arg, message, severity, locator):
    return support.xmlTextReaderLocatorLineNumber(support.address(locator))


class Readers(GlueTest):
    def new_reader(self, data):
        return handle(support.xmlReaderForMemory(data, len(data), b"doc.xml", None, 0),
                      "xmlTextReaderPtr")

    def read_all(self, reader):
        while support.xmlTextReaderRead(support.address(reader)) == 1:
            pass

    def test_messages_severity_and_locator(self):
        f, arg = Calls(probe=line_of), object()
        with self.handing(f, arg):
            reader = self.new_reader(b'<?xml version="1.1"?><r xmlns="rel">\n<a>\n</r>')
            self.assertEqual(m.xmlTextReaderSetErrorHandler(reader, f, arg), 1)
            self.assertEqual(m.xmlTextReaderGetErrorHandler(reader), (f, arg))
            self.read_all(reader)
            # The reader hands on the library's own severities.
            self.assertEqual({c[2] for c in f.calls}, {3, 4})
            self.assertTrue(all(c[0] is arg and isinstance(c[1], str) for c in f.calls))
            self.assertIn("Unsupported version '1.1'", f.calls[0][1])
            # The locator answers while the call runs.
            self.assertTrue(all(c[4] >= 1 for c in f.calls))
            self.assertEqual(m.getObjDesc(f.calls[0][3]), "xmlTextReaderLocatorPtr")
            m.xmlFreeTextReader(reader)
            f.calls.clear()

    def test_none_removes_the_handler(self):
        f = Calls()
        with self.handing(f):
            reader = self.new_reader(b"<r>")
            m.xmlTextReaderSetErrorHandler(reader, f, None)
            self.assertEqual(m.xmlTextReaderSetErrorHandler(reader, None, None), 1)
            self.assertEqual(m.xmlTextReaderGetErrorHandler(reader), (None, None))
            printed = Calls()
            m.xmlRegisterErrorHandler(printed, None)
            try:
                self.read_all(reader)
            finally:
                m.xmlRegisterErrorHandler(None, None)
            self.assertEqual(f.calls, [])
            self.assertIn("parser error", "".join(c[1] for c in printed.calls))
            printed.calls.clear()
            m.xmlFreeTextReader(reader)

    def test_handler_of_other_code_is_never_replaced_nor_released(self):
        reader = self.new_reader(b"<r/>")
        theirs = ctypes.create_string_buffer(b"their state", 64)
        relay = support.function_address("xmlParserValidityError")
        support.raw_xmlTextReaderSetErrorHandler(support.address(reader), relay,
                                                 ctypes.addressof(theirs))
        self.assertEqual(m.xmlTextReaderSetErrorHandler(reader, Calls(), None), -1)
        self.assertEqual(m.xmlTextReaderGetErrorHandler(reader), (None, None))
        m.xmlFreeTextReader(reader)
        self.assertEqual(theirs.value, b"their state")

    def test_free_ignores_what_is_not_a_reader_handle(self):
        for obj in (None, "reader", 3, support.cleared_handle("xmlTextReaderPtr")):
            self.assertIsNone(m.xmlFreeTextReader(obj))
        self.assertEqual(m.xmlTextReaderSetErrorHandler(None, Calls(), None), -1)
        self.assertEqual(m.xmlTextReaderGetErrorHandler(None), (None, None))

    def test_long_non_ascii_message_arrives_as_str(self):
        f = Calls()
        reader = self.new_reader(LONG)
        m.xmlTextReaderSetErrorHandler(reader, f, None)
        self.read_all(reader)
        self.assertIn("Entity '" + LONG_NAME + "' not defined", f.calls[0][1])
        m.xmlFreeTextReader(reader)


class NoLeaks(unittest.TestCase):
    def test_states_leave_no_blocks(self):
        rc, out, err = support.run_fresh("""
            import ostrel2mod as m, support, test_errors as t
            def rounds():
                f = t.Calls()
                c = support.handle(support.py_xmlNewParserCtxt(), "xmlParserCtxtPtr")
                m.xmlParserCtxtSetErrorHandler(c, f, "a")
                m.xmlParserCtxtSetErrorHandler(c, None, "a")
                m.xmlParserCtxtSetErrorHandler(c, f, "a")
                t.parse_with(support.address(c), b"<r>")
                m.xmlFreeParserCtxt(c)
                s = support.handle(support.xmlSchemaNewValidCtxt(None), "xmlSchemaValidCtxtPtr")
                m.xmlSchemaSetValidErrors(s, f, f)
                m.xmlSchemaSetValidErrors(s, f, f, "a")
                m.xmlSchemaFreeValidCtxt(s)
                v = support.handle(support.xmlNewValidCtxt(), "xmlValidCtxtPtr")
                m.xmlSetValidErrors(v, f, f)
                m.xmlSetValidErrors(v, f, f, "a")
                m.xmlFreeValidCtxt(v)
                r = support.handle(support.xmlReaderForMemory(b"<r>", 3, b"d.xml", None, 0),
                                   "xmlTextReaderPtr")
                m.xmlTextReaderSetErrorHandler(r, f, "a")
                m.xmlTextReaderSetErrorHandler(r, f, "b")
                while support.xmlTextReaderRead(support.address(r)) == 1:
                    pass
                m.xmlFreeTextReader(r)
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
