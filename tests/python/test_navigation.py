"""The glue that walks and edits nodes: which field each method reads for each
kind of record, None and cleared handles, namespace declarations, handle
identity and the document-local catalogs."""

import ctypes
import os
import tempfile
import unittest

import ostrel2mod as m

import support
from support import Doc, GlueTest, Node, Ns, ParsedDoc, address, address_of, handle

KIND_WORDS = ["element", "attribute", "text", "cdata", "entity_ref", "entity", "pi",
              "comment", "document_xml", "doctype", "fragment", "notation", "document_html",
              "dtd", "elem_decl", "attribute_decl", "entity_decl", "namespace",
              "xinclude_start", "xinclude_end"]
DOCUMENT_KINDS = {9, 13}
NAMESPACE_KIND = 18
# Kinds whose child list children and last give.
CHILD_LIST_KINDS = {1, 2, 5, 6, 7, 8, 14}
# Kinds whose parent reads as None.
NO_PARENT_KINDS = {17, 19, 20}


class Fixture:
    """A record of one kind whose every link points at a record of its own, so
    that each method's answer shows which field it read."""

    def __init__(self, kind):
        self.kind = kind
        self.targets = {f: Node(type=1, name=f.encode()) for f in
                        ("children", "last", "parent", "next", "prev", "doc", "properties",
                         "ns", "nsDef")}
        link = {f: address_of(t) for f, t in self.targets.items()}
        if kind in DOCUMENT_KINDS:
            self.record = Doc(type=kind, name=b"doc-name", URL=b"file:///d.xml",
                              **{f: link[f] for f in ("children", "last", "parent", "next",
                                                      "prev", "doc")})
        elif kind == NAMESPACE_KIND:
            self.next_ns = Ns(type=NAMESPACE_KIND, href=b"urn:next", prefix=b"q")
            link["next"] = address_of(self.next_ns)
            self.record = Ns(next=link["next"], type=kind, href=b"urn:x", prefix=b"p")
        else:
            self.record = Node(type=kind, name=b"kind-%d" % kind, **link)
        self.link = link
        self.handle = handle(address_of(self.record))

    def expected(self, method):
        """(address or None, handle type) the method should answer with."""
        k = self.kind
        doc, ns = k in DOCUMENT_KINDS, k == NAMESPACE_KIND
        if method in ("children", "last"):
            present = doc or (not ns and k in CHILD_LIST_KINDS)
            return (self.link[method] if present else None), "xmlNodePtr"
        if method == "parent":
            return (None if doc or ns or k in NO_PARENT_KINDS else self.link[method]), "xmlNodePtr"
        if method == "next":
            return (None if doc else self.link[method]), ("xmlNsPtr" if ns else "xmlNodePtr")
        if method == "prev":
            return (None if doc or ns else self.link[method]), "xmlNodePtr"
        if method == "doc":
            return (None if doc or ns else self.link[method]), "xmlDocPtr"
        if method == "properties":
            return (self.link[method] if k == 1 else None), "xmlAttrPtr"
        if method == "xmlNodeGetNs":
            return (self.link["ns"] if k in (1, 2) else None), "xmlNsPtr"
        if method == "xmlNodeGetNsDefs":
            return (self.link["nsDef"] if k == 1 else None), "xmlNsPtr"
        raise KeyError(method)


LINK_METHODS = ["children", "last", "parent", "next", "prev", "doc", "properties",
                "xmlNodeGetNs", "xmlNodeGetNsDefs"]


class EveryKind(GlueTest):
    def test_each_method_reads_the_field_of_its_kind(self):
        for kind in range(1, 21):
            fixture = Fixture(kind)
            h = fixture.handle
            for method in LINK_METHODS:
                with self.subTest(kind=kind, method=method), self.handing(h):
                    want, type_name = fixture.expected(method)
                    got = getattr(m, method)(h)
                    if want is None:
                        self.assertIsNone(got)
                    else:
                        self.assertEqual(address(got), want)
                        self.assertEqual(m.getObjDesc(got), type_name)
            with self.subTest(kind=kind, method="name"), self.handing(h):
                want = {9: "file:///d.xml", 13: "file:///d.xml", 18: "p"}.get(kind, "kind-%d" % kind)
                self.assertEqual(m.name(h), want)
            with self.subTest(kind=kind, method="type"), self.handing(h):
                self.assertEqual(m.type(h), KIND_WORDS[kind - 1])

    def test_kinds_outside_the_known_ones_have_no_type_word(self):
        for kind in (0, 21, -1, 1000):
            record = Node(type=kind, name=b"odd")
            h = handle(address_of(record))
            with self.handing(h):
                self.assertIsNone(m.type(h))

    def test_none_and_cleared_handles_read_as_null(self):
        for h in (None, support.cleared_handle(), support.cleared_handle("xmlNodePtr")):
            with self.subTest(handle=h), self.handing(h):
                for method in LINK_METHODS + ["name", "type"]:
                    self.assertIsNone(getattr(m, method)(h), method)
                self.assertIsNone(m.xmlNodeRemoveNsDef(h, None))
                self.assertIsNone(m.xmlNodeRemoveNsDef(h, "urn:x"))
                self.assertIsNone(m.addLocalCatalog(h, "file:///c.xml"))
                self.assertEqual(m.nodeHash(h), 0)
                self.assertEqual(m.compareNodesEqual(h, None), 1)
        self.assertIsNone(m.getObjDesc(None))
        # A cleared handle still says what it was.
        self.assertEqual(m.getObjDesc(support.cleared_handle()), "xmlOutputBufferPtr")

    def test_names_absent_from_the_record_give_none(self):
        cases = [Doc(type=9), Doc(type=13), Ns(type=18, href=b"urn:default"), Node(type=3)]
        for record in cases:
            h = handle(address_of(record))
            with self.subTest(kind=record.type), self.handing(h):
                self.assertIsNone(m.name(h))


DOCUMENT = """<!DOCTYPE r [
<!ELEMENT r ANY>
<!ATTLIST r a CDATA #IMPLIED>
<!ENTITY e "v">
]>
<r xmlns="urn:d" xmlns:p="urn:p" p:a="1"><p:c/>&e;<?pi x?><!--c--><![CDATA[x]]>t</r>"""


class ParsedDocument(GlueTest):
    def test_walk_through_a_parsed_document(self):
        with ParsedDoc(DOCUMENT) as parsed:
            doc = parsed.handle
            self.assertEqual(m.type(doc), "document_xml")
            self.assertEqual(m.name(doc), "mem.xml")
            self.assertIsNone(m.parent(doc))
            dtd = m.children(doc)
            self.assertEqual(m.type(dtd), "dtd")
            self.assertEqual(m.name(dtd), "r")
            self.assertEqual(m.compareNodesEqual(m.parent(dtd), doc), 1)
            self.assertEqual(m.compareNodesEqual(m.doc(dtd), doc), 1)
            self.assertEqual(m.getObjDesc(m.doc(dtd)), "xmlDocPtr")
            decls = []
            d = m.children(dtd)
            while d is not None:
                decls.append((m.type(d), m.name(d)))
                if m.type(d) == "entity_decl":
                    self.assertIsNone(m.parent(d))
                else:
                    self.assertEqual(m.compareNodesEqual(m.parent(d), dtd), 1)
                d = m.next(d)
            self.assertEqual(decls, [("elem_decl", "r"), ("attribute_decl", "a"),
                                     ("entity_decl", "e")])

            root = m.next(dtd)
            self.assertEqual(m.compareNodesEqual(root, m.last(doc)), 1)
            self.assertEqual(m.compareNodesEqual(m.prev(root), dtd), 1)
            kinds = []
            child = m.children(root)
            while child is not None:
                kinds.append(m.type(child))
                child = m.next(child)
            self.assertEqual(kinds, ["element", "entity_ref", "pi", "comment", "cdata", "text"])
            self.assertEqual(m.type(m.last(root)), "text")
            self.assertEqual(m.name(m.children(root)), "c")

            decl = m.xmlNodeGetNsDefs(root)
            self.assertEqual(m.type(decl), "namespace")
            self.assertIsNone(m.name(decl))  # the default namespace
            second = m.next(decl)
            self.assertEqual(m.name(second), "p")
            self.assertIsNone(m.next(second))
            self.assertEqual(m.compareNodesEqual(m.xmlNodeGetNs(root), decl), 1)
            self.assertEqual(m.compareNodesEqual(m.xmlNodeGetNs(m.children(root)), second), 1)

            attr = m.properties(root)
            self.assertEqual((m.type(attr), m.name(attr)), ("attribute", "a"))
            self.assertEqual(m.getObjDesc(attr), "xmlAttrPtr")
            self.assertEqual(m.compareNodesEqual(m.xmlNodeGetNs(attr), second), 1)
            self.assertEqual(m.type(m.children(attr)), "text")
            self.assertEqual(m.compareNodesEqual(m.parent(attr), root), 1)
            self.assertIsNone(m.properties(attr))
            self.assertIsNone(m.xmlNodeGetNsDefs(attr))


class RemoveNsDef(GlueTest):
    def test_detaching_declarations(self):
        text = '<r xmlns:a="urn:a" xmlns:b="urn:b" xmlns:c="urn:c"><k/></r>'
        cases = [
            # href, prefixes left on the element, prefixes of the detached chain
            (None, [], ["a", "b", "c"]),
            ("urn:a", ["b", "c"], ["a"]),
            ("urn:b", ["a", "c"], ["b"]),
            ("urn:c", ["a", "b"], ["c"]),
            ("urn:none", ["a", "b", "c"], []),
        ]
        for href, left, detached in cases:
            with self.subTest(href=href), ParsedDoc(text) as parsed:
                root = m.children(parsed.handle)
                with self.handing(root, href):
                    got = m.xmlNodeRemoveNsDef(root, href)
                self.assertEqual(self.prefixes(m.xmlNodeGetNsDefs(root)), left)
                self.assertEqual(self.prefixes(got), detached)
                if got is not None:
                    self.assertEqual(m.getObjDesc(got), "xmlNsPtr")
                    # The caller owns what was detached.
                    support.xmlFreeNsList(address(got))

    def test_elements_without_declarations_and_other_kinds_are_left_alone(self):
        with ParsedDoc('<r xmlns:a="urn:a"><k/></r>') as parsed:
            root = m.children(parsed.handle)
            inner = m.children(root)
            self.assertIsNone(m.xmlNodeRemoveNsDef(inner, None))
            self.assertIsNone(m.xmlNodeRemoveNsDef(inner, "urn:a"))
            self.assertIsNone(m.xmlNodeRemoveNsDef(parsed.handle, None))
            self.assertEqual(self.prefixes(m.xmlNodeGetNsDefs(root)), ["a"])
            # A declaration itself is not an element.
            self.assertIsNone(m.xmlNodeRemoveNsDef(m.xmlNodeGetNsDefs(root), None))
            self.assertEqual(self.prefixes(m.xmlNodeGetNsDefs(root)), ["a"])

    @staticmethod
    def prefixes(chain):
        out = []
        while chain is not None:
            out.append(m.name(chain))
            chain = m.next(chain)
        return out


class Identity(GlueTest):
    def test_compare_and_hash_go_by_the_pointer(self):
        record, other = Node(type=1), Node(type=1)
        a = handle(address_of(record))
        b = handle(address_of(record), "xmlDocPtr")
        c = handle(address_of(other))
        self.assertIsNot(a, b)
        cases = [((a, b), 1), ((a, a), 1), ((a, c), 0), ((None, None), 1), ((a, None), 0),
                 ((None, a), 0), ((support.cleared_handle(), None), 1)]
        for (x, y), want in cases:
            with self.subTest(x=x, y=y), self.handing(x, y):
                self.assertEqual(m.compareNodesEqual(x, y), want)
        self.assertEqual(m.nodeHash(a), address_of(record))
        self.assertEqual(m.nodeHash(a), m.nodeHash(b))
        self.assertNotEqual(m.nodeHash(a), m.nodeHash(c))
        self.assertEqual(m.nodeHash(None), 0)

    def test_each_crossing_makes_a_new_handle(self):
        with ParsedDoc("<r/>") as parsed:
            first, second = m.children(parsed.handle), m.children(parsed.handle)
            self.assertIsNot(first, second)
            self.assertEqual(m.compareNodesEqual(first, second), 1)


class NewNode(GlueTest):
    def test_new_element_without_namespace(self):
        name = "fresh"
        with self.handing(name):
            node = m.xmlNewNode(name)
        try:
            self.assertEqual(m.getObjDesc(node), "xmlNodePtr")
            self.assertEqual((m.type(node), m.name(node)), ("element", "fresh"))
            self.assertIsNone(m.xmlNodeGetNs(node))
            self.assertIsNone(m.parent(node))
            self.assertIsNone(m.doc(node))
        finally:
            support.xmlFreeNode(address(node))

    def test_names_with_nul_are_refused(self):
        with self.assertRaises(ValueError):
            m.xmlNewNode("a\0b")


CATALOG = """<?xml version="1.0"?>
<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">
  <public publicId="-//T//%s//EN" uri="file:///resolved/%s.dtd"/>
</catalog>
"""


class LocalCatalogs(GlueTest):
    def test_each_url_joins_the_contexts_local_list(self):
        with tempfile.TemporaryDirectory() as folder:
            urls = []
            for name in ("one", "two"):
                path = os.path.join(folder, name + ".xml")
                with open(path, "w") as f:
                    f.write(CATALOG % (name, name))
                urls.append("file://" + path)
            ctxt_address = support.xmlNewParserCtxt()
            self.assertTrue(ctxt_address)
            try:
                ctxt = handle(ctxt_address, "xmlParserCtxtPtr")
                catalogs = ctypes.c_void_p.from_address(
                    ctxt_address + support.PARSER_CTXT_CATALOGS_OFFSET)
                self.assertIsNone(catalogs.value)
                for url in urls:
                    with self.handing(ctxt, url):
                        self.assertIsNone(m.addLocalCatalog(ctxt, url))
                self.assertIsNotNone(catalogs.value)
                for name in ("one", "two"):
                    got = support.xmlCatalogLocalResolve(
                        catalogs.value, b"-//T//%s//EN" % name.encode(), None)
                    self.assertTrue(got, name)
                    self.assertEqual(ctypes.string_at(got), b"file:///resolved/%s.dtd" % name.encode())
                    support.free_string(got)
            finally:
                support.xmlFreeParserCtxt(ctxt_address)


if __name__ == "__main__":
    unittest.main()
