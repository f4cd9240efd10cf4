"""Start-up of the module, its method table and the argument rules every
method shares."""

import ctypes
import threading
import unittest

import ostrel2mod

import support
from support import GlueTest, handle


def generic_error_function():
    """The calling thread's generic error function and its context."""
    function = ctypes.c_void_p.from_address(support.generic_error_slot()).value
    context = ctypes.c_void_p.from_address(support.generic_error_context_slot()).value
    return function, context


def in_module(address):
    return any(low <= address < high for low, high in support.mapped_ranges(support.MODULE_FILE))


# The rows of the table that exist so far, in table order: the library-named
# glue sorted among the wrappers, then the hand-written extras.
SORTED_GLUE = ["htmlCreatePushParser", "htmlSAXParseFile", "xmlCreateInputBuffer",
               "xmlCreateOutputBuffer", "xmlCreatePushParser", "xmlDebugMemory",
               "xmlDumpMemory", "xmlMemoryUsed", "xmlNewNode", "xmlNodeGetNs",
               "xmlNodeGetNsDefs", "xmlPythonCleanupParser", "xmlRegisterXPathFunction",
               "xmlSAXParseFile", "xmlSetEntityLoader", "xmlXPathRegisterVariable"]
EXTRAS = ["name", "children", "properties", "last", "prev", "next", "parent", "type",
          "doc", "xmlNewNode", "xmlNodeRemoveNsDef", "xmlSetValidErrors", "xmlFreeValidCtxt",
          "serializeNode", "saveNodeTo",
          "outputBufferCreate", "outputBufferGetPythonFile", "xmlOutputBufferClose",
          "xmlOutputBufferFlush", "xmlSaveFileTo", "xmlSaveFormatFileTo",
          "inputBufferCreate", "setEntityLoader", "xmlRegisterErrorHandler",
          "xmlParserCtxtSetErrorHandler", "xmlParserCtxtGetErrorHandler", "xmlFreeParserCtxt",
          "xmlTextReaderSetErrorHandler", "xmlTextReaderGetErrorHandler", "xmlFreeTextReader",
          "addLocalCatalog", "xmlRelaxNGSetValidErrors", "xmlRelaxNGFreeValidCtxt",
          "xmlC14NDocDumpMemory", "xmlC14NDocSaveTo", "getObjDesc",
          "compareNodesEqual", "nodeHash", "xmlRegisterInputCallback",
          "xmlUnregisterInputCallback"]


class StartUp(GlueTest):
    def test_generic_error_function_is_the_modules_for_this_thread_and_new_ones(self):
        function, context = generic_error_function()
        default = ctypes.cast(support.lib.xmlGenericErrorDefaultFunc, ctypes.c_void_p).value
        self.assertNotEqual(function, default)
        self.assertTrue(in_module(function), "generic error function %#x" % function)
        self.assertIsNone(context)
        seen = []
        thread = threading.Thread(target=lambda: seen.append(generic_error_function()))
        thread.start()
        thread.join()
        self.assertEqual(seen, [(function, None)])

    def test_reports_reach_standard_error_with_their_arguments(self):
        # The debugging allocator reports through the generic error function.
        rc, out, err = support.run_fresh("""
            import ctypes, ostrel2mod, support
            support.lib.xmlMemFree(ctypes.c_void_p(2**64 - 1))
        """)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, "")
        self.assertEqual(err, "trying to free pointer from freed area\n"
                              "xmlMemFree(0xffffffffffffffff) error\n"
                              "xmlMallocBreakpoint reached on block 0\n")

    def test_imports_in_a_fresh_interpreter(self):
        rc, out, err = support.run_fresh("""
            import ostrel2mod
            print(ostrel2mod.__name__, ostrel2mod.__doc__, ostrel2mod.type(ostrel2mod.xmlNewNode("a")))
        """)
        self.assertEqual((rc, out, err), (0, "ostrel2mod None element\n", ""))

    def test_method_table_order(self):
        names = [n for n in vars(ostrel2mod) if not n.startswith("__")]
        # xmlNewNode is bound twice, and keeps the place of its first row.
        self.assertEqual(names, SORTED_GLUE + [n for n in EXTRAS if n != "xmlNewNode"])
        for name in names:
            self.assertIsNone(getattr(ostrel2mod, name).__doc__)

    def test_cleanup_leaves_the_module_usable(self):
        function, _ = generic_error_function()
        self.assertIsNone(ostrel2mod.xmlPythonCleanupParser())
        node = ostrel2mod.xmlNewNode("after")
        self.assertEqual(ostrel2mod.name(node), "after")
        support.xmlFreeNode(support.address(node))
        self.assertEqual(generic_error_function()[0], function)


class ArgumentRules(GlueTest):
    def test_methods_without_arguments_ignore_extra_ones(self):
        extra, text = object(), "ignored"
        with self.handing(extra, text):
            self.assertIsInstance(ostrel2mod.xmlMemoryUsed(extra, text, 3), int)
            self.assertIsNone(ostrel2mod.xmlDumpMemory(extra))
            self.assertIsNone(ostrel2mod.xmlPythonCleanupParser(text, extra))

    def test_non_handles_raise_type_error_naming_the_method(self):
        one_handle = ["name", "children", "last", "parent", "next", "prev", "doc",
                      "properties", "type", "xmlNodeGetNs", "xmlNodeGetNsDefs", "nodeHash",
                      "getObjDesc"]
        for wrong in (3, "text", b"bytes", 1.5, [], object()):
            for method in one_handle:
                with self.subTest(method=method, argument=wrong), self.handing(wrong):
                    with self.assertRaisesRegex(TypeError, r"^%s\(\) argument 1 must be a handle"
                                                % method):
                        getattr(ostrel2mod, method)(wrong)
            with self.handing(wrong):
                with self.assertRaisesRegex(TypeError, r"^xmlNodeRemoveNsDef\(\) argument 1"):
                    ostrel2mod.xmlNodeRemoveNsDef(wrong, None)
                with self.assertRaisesRegex(TypeError, r"^addLocalCatalog\(\) argument 1"):
                    ostrel2mod.addLocalCatalog(wrong, "file:///c.xml")
                with self.assertRaisesRegex(TypeError, r"^compareNodesEqual\(\) argument 1"):
                    ostrel2mod.compareNodesEqual(wrong, None)
                with self.assertRaisesRegex(TypeError, r"^compareNodesEqual\(\) argument 2"):
                    ostrel2mod.compareNodesEqual(None, wrong)

    def test_argument_parser_errors_name_the_method(self):
        node = handle(0x1000)
        cases = [
            ("name", ()), ("children", (node, node)), ("nodeHash", ()),
            ("xmlNewNode", (3,)), ("xmlNewNode", (None,)), ("xmlNewNode", ()),
            ("xmlDebugMemory", ()), ("xmlNodeRemoveNsDef", (node,)),
            ("xmlNodeRemoveNsDef", (node, 3)), ("compareNodesEqual", (node,)),
            ("addLocalCatalog", (None, None)), ("getObjDesc", ()),
        ]
        with self.handing(node):
            for method, args in cases:
                with self.subTest(method=method, args=args):
                    with self.assertRaisesRegex(TypeError, r"\b%s\(\)" % method):
                        getattr(ostrel2mod, method)(*args)
            # The interpreter's own message for a number that is not one.
            with self.assertRaises(TypeError):
                ostrel2mod.xmlDebugMemory("1")

    def test_keyword_arguments_are_refused(self):
        with self.assertRaises(TypeError):
            ostrel2mod.name(node=None)

    def test_a_capsule_of_any_name_is_accepted(self):
        # A document handle where a node is expected, a capsule of some other
        # name, one without a name: each is read as the pointer it holds.
        element = support.Node(type=1, name=b"e")
        for type_name in ("xmlDocPtr", "someOtherPtr", None):
            h = handle(support.address_of(element), type_name)
            with self.subTest(type_name=type_name), self.handing(h):
                self.assertEqual(ostrel2mod.name(h), "e")
                self.assertEqual(ostrel2mod.nodeHash(h), support.address_of(element))
                self.assertEqual(ostrel2mod.getObjDesc(h), type_name)


if __name__ == "__main__":
    unittest.main()
