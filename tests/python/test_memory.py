"""The memory-debugging methods. Switching to the debugging allocator lasts
for the life of the process, so each case runs in a fresh interpreter."""

import unittest

import support


class DebugMemory(unittest.TestCase):
    def run_case(self, code):
        rc, out, err = support.run_fresh(code)
        self.assertEqual(rc, 0, out + err)
        self.assertNotIn("Memory tag error", err)
        return out, err

    def test_measurements_follow_the_activations(self):
        out, err = self.run_case("""
            import ostrel2mod as m, support
            # Nothing runs before the first activation; dumping prints nothing.
            assert m.xmlDebugMemory(0) == 0
            m.xmlDumpMemory()
            assert m.xmlDebugMemory(1) == 0
            start = m.xmlMemoryUsed()
            nodes = [m.xmlNewNode("n%d" % i) for i in range(3)]
            grown = m.xmlMemoryUsed() - start
            assert grown > 0, grown
            # A running measurement answers the bytes since it started and
            # keeps its base.
            assert m.xmlDebugMemory(1) == grown
            nodes.append(m.xmlNewNode("more"))
            grown = m.xmlMemoryUsed() - start
            assert m.xmlDebugMemory(0) == grown
            assert m.xmlDebugMemory(0) == 0
            # A new measurement starts from the bytes in use now.
            assert m.xmlDebugMemory(1) == 0
            for n in nodes:
                support.xmlFreeNode(support.address(n))
            assert m.xmlDebugMemory(1) == -grown
            assert m.xmlDebugMemory(0) == -grown
            assert m.xmlMemoryUsed() == start
            m.xmlDumpMemory()
            print("done")
        """)
        self.assertEqual((out, err), ("done\n", ""))

    def test_switching_after_objects_exist(self):
        # Records and strings made before the switch are freed and resized
        # afterwards, beside blocks of the debugging allocator, with nothing
        # reported and nothing read outside them (the sanitizer build runs
        # this under the address sanitizer).
        out, err = self.run_case("""
            import ctypes, ostrel2mod as m, support
            from ctypes import c_char_p, c_void_p
            lib = support.lib
            lib.xmlStrdup.restype = c_void_p
            lib.xmlStrdup.argtypes = [c_char_p]
            lib.xmlStrcat.restype = c_void_p
            lib.xmlStrcat.argtypes = [c_void_p, c_char_p]
            lib.xmlNodeSetContent.argtypes = [c_void_p, c_char_p]
            lib.xmlNodeAddContent.argtypes = [c_void_p, c_char_p]
            lib.xmlNodeSetName.argtypes = [c_void_p, c_char_p]

            before = [m.xmlNewNode("old%d" % i) for i in range(4)]
            strings = [lib.xmlStrdup(b"early-%d" % i) for i in range(4)]
            doc = support.ParsedDoc('<r a="1"><c>text</c><!--x--></r>')
            text = m.children(m.children(m.children(doc.handle)))

            assert m.xmlDebugMemory(1) == 0
            base = m.xmlMemoryUsed()

            # Foreign strings grow (resized by the runtime) and are freed.
            for i, s in enumerate(strings):
                s = lib.xmlStrcat(s, b"-grown" * (50 * (i + 1)))
                assert ctypes.string_at(s).startswith(b"early-%d-grown" % i)
                support.free_string(s)
            # Foreign records get blocks of the debugging allocator as
            # children, then go with them.
            lib.xmlNodeSetContent(support.address(before[0]), b"new text")
            lib.xmlNodeSetName(support.address(before[1]), b"renamed")
            lib.xmlNodeAddContent(support.address(text), b" and more" * 40)
            assert m.xmlDebugMemory(1) > 0
            assert m.name(before[1]) == "renamed"
            for n in before:
                support.xmlFreeNode(support.address(n))
            doc.__exit__(None, None, None)
            assert m.xmlMemoryUsed() == base, (m.xmlMemoryUsed(), base)
            print("done")
        """)
        self.assertEqual((out, err), ("done\n", ""))

    def test_activation_installs_the_debugging_hooks_for_good(self):
        out, err = self.run_case("""
            import ctypes, ostrel2mod as m, support
            hooks = [ctypes.c_void_p.in_dll(support.lib, n).value
                     for n in ("xmlFree", "xmlMalloc", "xmlRealloc", "xmlMemStrdup")]
            assert m.xmlDebugMemory(1) == 0
            after = [ctypes.c_void_p.in_dll(support.lib, n).value
                     for n in ("xmlFree", "xmlMalloc", "xmlRealloc", "xmlMemStrdup")]
            debug = [ctypes.cast(getattr(support.lib, n), ctypes.c_void_p).value
                     for n in ("xmlMemFree", "xmlMemMalloc", "xmlMemRealloc", "xmlMemoryStrdup")]
            assert after == debug, (after, debug)
            assert hooks != debug
            # Stopping leaves the debugging allocator in place.
            m.xmlDebugMemory(0)
            assert [ctypes.c_void_p.in_dll(support.lib, n).value
                    for n in ("xmlFree", "xmlMalloc", "xmlRealloc", "xmlMemStrdup")] == debug
            print("done")
        """)
        self.assertEqual((out, err), ("done\n", ""))


if __name__ == "__main__":
    unittest.main()
