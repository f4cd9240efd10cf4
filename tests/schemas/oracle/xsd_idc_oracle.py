#!/usr/bin/python3
"""Checks identity constraints and schemas assembled from hints against
python3-xmlschema.

Each case is a folder of files: schema documents, an instance i.xml, and
either a schema main.xsd compiled first or none (the instance names its
schemas in xsi:schemaLocation or xsi:noNamespaceSchemaLocation). The library
validates the instance by the tree walk and by file validation, which must
agree with each other; xmlschema validates it too (with main.xsd, or from the
hints); the verdicts must agree. Cases where they differ on purpose are
listed in KNOWN with the reason.

Usage: xsd_idc_oracle.py <helper>   (exit 77 when xmlschema is missing)
"""
import os
import subprocess
import sys
import tempfile
import warnings

# The instance oracle's schema text helpers (importing it exits with 77
# when python3-xmlschema is missing).
from xsd_valid_oracle import XS, XSI, schema  # noqa: E402

import xmlschema  # noqa: E402


def keyed(constraint, type_, field="@k"):
    return schema(
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='e' maxOccurs='unbounded'><xs:complexType>"
        "<xs:attribute name='k' type='%s'/><xs:attribute name='j' type='%s'/>"
        "</xs:complexType></xs:element></xs:sequence></xs:complexType>"
        "<xs:%s name='c'><xs:selector xpath='e'/><xs:field xpath='%s'/></xs:%s>"
        "</xs:element>" % (type_, type_, constraint, field, constraint))


BUBBLE = schema(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='list' maxOccurs='unbounded'><xs:complexType><xs:sequence>"
    "<xs:element name='item' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='id' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='item'/><xs:field xpath='@id'/></xs:key>"
    "</xs:element>"
    "<xs:element name='ref' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='v' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='@v'/>"
    "</xs:keyref></xs:element>")

SAME = schema(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='id' type='xs:string' minOccurs='0' maxOccurs='unbounded'/>"
    "<xs:element name='ref' type='xs:string' minOccurs='0' maxOccurs='unbounded'/>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='id'/><xs:field xpath='.'/></xs:key>"
    "<xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/><xs:field xpath='.'/>"
    "</xs:keyref></xs:element>")

TWO_FIELDS = schema(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='e' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='a' type='xs:string'/><xs:attribute name='b' type='xs:int'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='ref' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='a' type='xs:string'/><xs:attribute name='b' type='xs:int'/>"
    "</xs:complexType></xs:element></xs:sequence></xs:complexType>"
    "<xs:key name='k'><xs:selector xpath='e'/><xs:field xpath='@a'/><xs:field xpath='@b'/>"
    "</xs:key><xs:keyref name='kr' refer='k'><xs:selector xpath='ref'/>"
    "<xs:field xpath='@a'/><xs:field xpath='@b'/></xs:keyref></xs:element>")

NS = schema(
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='e' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='k' type='xs:int'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:unique name='u'><xs:selector xpath='t:e'/><xs:field xpath='@k'/></xs:unique>"
    "</xs:element>",
    "targetNamespace='urn:t' xmlns:t='urn:t' elementFormDefault='qualified'")

HINT_A = schema(
    "<xs:import namespace='urn:b'/>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='c'><xs:complexType><xs:sequence>"
    "<xs:element name='i' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='id' type='xs:string'/></xs:complexType></xs:element>"
    "</xs:sequence></xs:complexType>"
    "<xs:key name='ck'><xs:selector xpath='a:i'/><xs:field xpath='@id'/></xs:key></xs:element>"
    "<xs:element name='ref' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
    "<xs:attribute name='to' type='xs:string'/></xs:complexType></xs:element>"
    "<xs:any namespace='urn:b' minOccurs='0'/>"
    "</xs:sequence></xs:complexType>"
    "<xs:keyref name='rk' refer='a:ck'><xs:selector xpath='a:ref'/><xs:field xpath='@to'/>"
    "</xs:keyref></xs:element>",
    "targetNamespace='urn:a' xmlns:a='urn:a' elementFormDefault='qualified'")

HINT_B = schema("<xs:element name='b' type='xs:int'/>", "targetNamespace='urn:b'")


def hinted(hint, body):
    return "<r xmlns='urn:a' %s xsi:schemaLocation='%s'>%s</r>" % (XSI, hint, body)


def deep(levels, first, last):
    s = "<r>"
    for i in range(levels):
        s += "<d>"
        if i == 0:
            s += "<t v='%d'/>" % first
        if i == levels - 1:
            s += "<t v='%d'/>" % last
    return s + "</d>" * levels + "</r>"


DEEP = schema(
    "<xs:complexType name='D'><xs:sequence>"
    "<xs:element name='t' minOccurs='0'><xs:complexType>"
    "<xs:attribute name='v' type='xs:int'/></xs:complexType></xs:element>"
    "<xs:element name='d' type='D' minOccurs='0'/></xs:sequence></xs:complexType>"
    "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='d' type='D'/>"
    "</xs:sequence></xs:complexType>"
    "<xs:unique name='u'><xs:selector xpath='.//t'/><xs:field xpath='@v'/></xs:unique>"
    "</xs:element>")

# name -> (files, instance); files holds main.xsd when the schema is given.
CASES = {
    "decimal-duplicates": ({"main.xsd": keyed("key", "xs:decimal")},
                           "<r><e k='1.0'/><e k='1'/></r>"),
    "decimal-distinct": ({"main.xsd": keyed("key", "xs:decimal")},
                         "<r><e k='1.5'/><e k='1'/></r>"),
    "token-duplicates": ({"main.xsd": keyed("unique", "xs:token")},
                         "<r><e k='a '/><e k='a'/></r>"),
    "string-distinct": ({"main.xsd": keyed("unique", "xs:string")},
                        "<r><e k='a '/><e k='a'/></r>"),
    "key-field-missing": ({"main.xsd": keyed("key", "xs:int")}, "<r><e k='1'/><e/></r>"),
    "unique-field-missing": ({"main.xsd": keyed("unique", "xs:int")}, "<r><e k='1'/><e/></r>"),
    "field-two-attributes": ({"main.xsd": keyed("unique", "xs:int", "@k|@j")},
                             "<r><e k='1' j='2'/></r>"),
    "keyref-ok": ({"main.xsd": SAME}, "<r><id>a</id><id>b</id><ref>b</ref><ref>a</ref></r>"),
    "keyref-no-match": ({"main.xsd": SAME}, "<r><id>a</id><ref>b</ref></r>"),
    "keyref-two-fields": ({"main.xsd": TWO_FIELDS},
                          "<r><e a='x' b='1'/><e a='x' b='2'/><ref a='x' b='02'/></r>"),
    "keyref-two-fields-no-match": ({"main.xsd": TWO_FIELDS},
                                   "<r><e a='x' b='1'/><ref a='y' b='1'/></r>"),
    "bubbling-ok": ({"main.xsd": BUBBLE},
                    "<r><list><item id='1'/></list><list><item id='2'/></list>"
                    "<ref v='2'/><ref v='1'/></r>"),
    "bubbling-no-match": ({"main.xsd": BUBBLE},
                          "<r><list><item id='1'/></list><ref v='3'/></r>"),
    "bubbling-twice": ({"main.xsd": BUBBLE},
                       "<r><list><item id='1'/></list><list><item id='1'/></list>"
                       "<ref v='1'/></r>"),
    "bubbling-twice-unreferenced": ({"main.xsd": BUBBLE},
                                    "<r><list><item id='1'/></list><list><item id='1'/>"
                                    "</list></r>"),
    "namespaced-unique": ({"main.xsd": NS},
                          "<r xmlns='urn:t'><e k='1'/><e k='01'/></r>"),
    "deep-duplicates": ({"main.xsd": DEEP}, deep(25, 7, 7)),
    "deep-distinct": ({"main.xsd": DEEP}, deep(25, 7, 8)),
    "hints-ok": ({"a.xsd": HINT_A, "b.xsd": HINT_B},
                 hinted("urn:a a.xsd", "<c><i id='x'/></c><ref to='x'/>"
                        "<b xmlns='urn:b' xsi:schemaLocation='urn:b b.xsd'>3</b>")),
    "hints-keyref-no-match": ({"a.xsd": HINT_A, "b.xsd": HINT_B},
                              hinted("urn:a a.xsd", "<c><i id='x'/></c><ref to='y'/>")),
    "hints-second-invalid": ({"a.xsd": HINT_A, "b.xsd": HINT_B},
                             hinted("urn:a a.xsd", "<c><i id='x'/></c>"
                                    "<b xmlns='urn:b' xsi:schemaLocation='urn:b b.xsd'>q</b>")),
    "hints-missing": ({"a.xsd": HINT_A}, hinted("urn:a nowhere.xsd", "<c><i id='x'/></c>")),
    "hints-no-location": ({"a.xsd": HINT_A}, hinted("urn:a", "<c><i id='x'/></c>")),
}

# Cases where the two differ on purpose, with the reason.
KNOWN = {
    # A keyref above several elements that each declare the referred key
    # sees the union of their tables (a value met in two of them is
    # ambiguous). xmlschema 1.10 keeps the table of one of those elements
    # only: it misses the values of the others, and does not see a value
    # met twice.
    "bubbling-ok": "xmlschema sees the key table of one descendant scope only",
    "bubbling-twice": "xmlschema sees the key table of one descendant scope only",
}


def main():
    helper = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as top:
        args = []
        for name, (files, xml) in CASES.items():
            folder = os.path.join(top, name)
            os.mkdir(folder)
            for fname, text in files.items():
                with open(os.path.join(folder, fname), "w") as f:
                    f.write(text)
            with open(os.path.join(folder, "i.xml"), "w") as f:
                f.write(xml)
            main_xsd = os.path.join(folder, "main.xsd")
            args += [main_xsd if "main.xsd" in files else "-", os.path.join(folder, "i.xml")]
        out = subprocess.run([helper] + args, capture_output=True, text=True,
                             check=True).stdout.split("\n")
        for (name, (files, xml)), line in zip(CASES.items(), out):
            tree, file = line.split()
            if tree != file:
                failures.append("%s: tree %s, file %s" % (name, tree, file))
            folder = os.path.join(top, name)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                try:
                    if "main.xsd" in files:
                        ok = xmlschema.XMLSchema(os.path.join(folder, "main.xsd")).is_valid(
                            os.path.join(folder, "i.xml"))
                    else:
                        ok = xmlschema.is_valid(os.path.join(folder, "i.xml"))
                    theirs = "valid" if ok else "invalid"
                except Exception:  # noqa: BLE001 - any refusal is a verdict
                    theirs = "invalid"
            differs = tree != theirs
            if differs and name not in KNOWN:
                failures.append("%s: library %s, xmlschema %s" % (name, tree, theirs))
            note = "  (known: %s)" % KNOWN[name] if differs and name in KNOWN else ""
            print("%-28s xmlschema %-8s library %s%s" % (name, theirs, tree, note))
    for f in failures:
        print("FAIL", f)
    print("%d cases, %d disagreements" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
