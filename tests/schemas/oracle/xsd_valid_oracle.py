#!/usr/bin/python3
"""Checks instance validation against python3-xmlschema.

Each (schema, instance) pair below is validated by the library (tree walk
and file validation, which must agree with each other) and by xmlschema;
the verdicts (valid or invalid) must agree. Pairs where they differ on
purpose are listed in KNOWN with the reason.

Usage: xsd_valid_oracle.py <helper>   (exit 77 when xmlschema is missing)
"""
import os
import subprocess
import sys
import tempfile
import warnings

try:
    import xmlschema
except ImportError:
    print("python3-xmlschema is not installed: skipped")
    sys.exit(77)

XS = "xmlns:xs='http://www.w3.org/2001/XMLSchema'"
XSI = "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"


def schema(body, extra=""):
    return "<xs:schema %s %s>%s</xs:schema>" % (XS, extra, body)


SIMPLE = schema(
    "<xs:simpleType name='small'><xs:restriction base='xs:int'>"
    "<xs:maxInclusive value='10'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='ints'><xs:list itemType='xs:int'/></xs:simpleType>"
    "<xs:simpleType name='u'><xs:union memberTypes='xs:int xs:date'/></xs:simpleType>"
    "<xs:simpleType name='p'><xs:restriction base='xs:string'><xs:pattern value='[a-c]+'/>"
    "</xs:restriction></xs:simpleType>"
    "<xs:element name='r'><xs:complexType><xs:sequence>"
    "<xs:element name='n' type='small' minOccurs='0'/>"
    "<xs:element name='l' type='ints' minOccurs='0'/>"
    "<xs:element name='u' type='u' minOccurs='0'/>"
    "<xs:element name='p' type='p' minOccurs='0'/>"
    "<xs:element name='d' type='xs:decimal' minOccurs='0' fixed='1.0'/>"
    "</xs:sequence>"
    "<xs:attribute name='a' type='xs:boolean' use='required'/>"
    "<xs:attribute name='q' type='xs:QName'/></xs:complexType></xs:element>")

CONTENT = schema(
    "<xs:complexType name='base'><xs:sequence><xs:element name='x'/></xs:sequence>"
    "</xs:complexType>"
    "<xs:complexType name='ext'><xs:complexContent><xs:extension base='t:base'>"
    "<xs:sequence><xs:element name='y'/></xs:sequence></xs:extension></xs:complexContent>"
    "</xs:complexType>"
    "<xs:element name='r'><xs:complexType><xs:choice maxOccurs='unbounded'>"
    "<xs:element name='b' type='t:base'/>"
    "<xs:element name='e' type='t:base' block='extension'/>"
    "<xs:element name='m' nillable='true'><xs:complexType mixed='true'><xs:sequence>"
    "<xs:element name='x' minOccurs='0' maxOccurs='2'/></xs:sequence></xs:complexType>"
    "</xs:element>"
    "<xs:any namespace='##other' processContents='lax'/>"
    "</xs:choice></xs:complexType></xs:element>",
    "targetNamespace='urn:t' xmlns:t='urn:t' elementFormDefault='qualified'")

T = "xmlns='urn:t' xmlns:t='urn:t' " + XSI

IDS = schema(
    "<xs:simpleType name='code'><xs:restriction base='xs:ID'>"
    "<xs:pattern value='c[0-9]+'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='link'><xs:restriction base='xs:IDREF'>"
    "<xs:minLength value='2'/></xs:restriction></xs:simpleType>"
    "<xs:simpleType name='idList'><xs:list itemType='xs:ID'/></xs:simpleType>"
    "<xs:simpleType name='refOrInt'><xs:union memberTypes='xs:int xs:IDREF'/></xs:simpleType>"
    "<xs:element name='r'><xs:complexType><xs:choice minOccurs='0' maxOccurs='unbounded'>"
    "<xs:element name='e'><xs:complexType><xs:attribute name='id' type='xs:ID'/>"
    "<xs:attribute name='ref' type='xs:IDREF'/><xs:attribute name='refs' type='xs:IDREFS'/>"
    "<xs:attribute name='link' type='link'/><xs:attribute name='u' type='refOrInt'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='c'><xs:complexType><xs:attribute name='code' type='code'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='l'><xs:complexType><xs:attribute name='ids' type='idList'/>"
    "</xs:complexType></xs:element>"
    "<xs:element name='i' type='xs:ID'/><xs:element name='k' type='xs:IDREF'/>"
    "</xs:choice></xs:complexType></xs:element>")

PAIRS = [
    ("simple-ok", SIMPLE, "<r a='true'><n>10</n><l>1 2 3</l><u>2004-01-01</u><p>abc</p>"
                          "<d>1.0</d></r>"),
    ("simple-fixed-value-space", SIMPLE, "<r a='1'><d>1.00</d></r>"),
    ("simple-max", SIMPLE, "<r a='1'><n>11</n></r>"),
    ("simple-list-item", SIMPLE, "<r a='1'><l>1 x</l></r>"),
    ("simple-union", SIMPLE, "<r a='0'><u>x</u></r>"),
    ("simple-pattern", SIMPLE, "<r a='0'><p>abd</p></r>"),
    ("simple-fixed", SIMPLE, "<r a='0'><d>2</d></r>"),
    ("simple-missing-attr", SIMPLE, "<r/>"),
    ("simple-bad-attr", SIMPLE, "<r a='yes'/>"),
    ("simple-extra-attr", SIMPLE, "<r a='true' z='1'/>"),
    ("simple-qname-bound", SIMPLE, "<r a='true' xmlns:k='urn:k' q='k:v'/>"),
    ("simple-qname-unbound", SIMPLE, "<r a='true' q='k:v'/>"),
    ("simple-order", SIMPLE, "<r a='1'><l>1</l><n>1</n></r>"),
    ("simple-root", SIMPLE, "<s/>"),
    ("content-ok", CONTENT, "<r %s><b><x/></b><m>t<x/>u</m><o:k xmlns:o='urn:o'/></r>" % T),
    ("content-xsi-type", CONTENT, "<r %s><b xsi:type='t:ext'><x/><y/></b></r>" % T),
    ("content-xsi-blocked", CONTENT, "<r %s><e xsi:type='t:ext'><x/><y/></e></r>" % T),
    ("content-missing", CONTENT, "<r %s><b/></r>" % T),
    ("content-unexpected", CONTENT, "<r %s><b><x/><x/></b></r>" % T),
    ("content-too-many", CONTENT, "<r %s><m><x/><x/><x/></m></r>" % T),
    ("content-nil", CONTENT, "<r %s><m xsi:nil='true'/></r>" % T),
    ("content-nil-with-content", CONTENT, "<r %s><m xsi:nil='true'>t</m></r>" % T),
    ("content-text-in-elements", CONTENT, "<r %s><b>t<x/></b></r>" % T),
    ("content-own-namespace-any", CONTENT, "<r %s><zz/></r>" % T),
    ("ids-ok", IDS, "<r><e ref='b'/><e id='a'/><e id='b' ref='a' refs='a b'/></r>"),
    ("ids-duplicate", IDS, "<r><e id='a'/><e id='a'/></r>"),
    ("ids-dangling", IDS, "<r><e id='a'/><e ref='b'/></r>"),
    ("ids-idrefs-item-dangling", IDS, "<r><e id='a' refs='a x'/></r>"),
    ("ids-derived-duplicate", IDS, "<r><e id='c1'/><c code='c1'/></r>"),
    ("ids-derived-dangling", IDS, "<r><e link='zz'/></r>"),
    ("ids-list-item-duplicate", IDS, "<r><l ids='a b a'/></r>"),
    ("ids-list-binds-items", IDS, "<r><l ids='a b'/><e ref='b'/></r>"),
    ("ids-union-member-dangling", IDS, "<r><e u='12'/><e u='w'/></r>"),
    ("ids-union-member-found", IDS, "<r><e u='w'/><e id='w'/></r>"),
    ("ids-element-content", IDS, "<r><i>p</i><k>p</k></r>"),
    ("ids-element-duplicate", IDS, "<r><i>p</i><i>p</i></r>"),
    ("ids-element-dangling", IDS, "<r><k>q</k></r>"),
    ("ids-attribute-and-element", IDS, "<r><e id='m'/><i>m</i></r>"),
    ("ids-whitespace", IDS, "<r><e id=' a '/><e ref='a '/><k> a</k></r>"),
]

# Pairs where the two differ on purpose, with the reason.
KNOWN = {
    # The fixed value of an element with simple content is compared as a
    # string with the content, not in the type's value space.
    "simple-fixed-value-space": "fixed element values compared as strings",
    # xmlschema counts each item of a list of IDs as one more ID attribute
    # of the element; an element may carry one ID attribute, and this one
    # attribute binds each of its items.
    "ids-list-binds-items": "items of a list of IDs counted as attributes by xmlschema",
}


def run_pairs(helper, pairs, options=()):
    """Writes each (name, schema, instance) pair to files, runs the helper on
    them all (after its options) and yields (name, the helper's verdicts,
    xmlschema's verdict)."""
    with tempfile.TemporaryDirectory() as tmp:
        args = list(options)
        for name, xsd, xml in pairs:
            s = os.path.join(tmp, name + ".xsd")
            i = os.path.join(tmp, name + ".xml")
            with open(s, "w") as f:
                f.write(xsd)
            with open(i, "w") as f:
                f.write(xml)
            args += [s, i]
        out = subprocess.run([helper] + args, capture_output=True, text=True,
                             check=True).stdout.split("\n")
        for (name, xsd, xml), line in zip(pairs, out):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                theirs = "valid" if xmlschema.XMLSchema(
                    os.path.join(tmp, name + ".xsd")).is_valid(
                        os.path.join(tmp, name + ".xml")) else "invalid"
            yield name, line.split(), theirs


def main():
    failures = []
    for name, (tree, file), theirs in run_pairs(sys.argv[1], PAIRS):
        if tree != file:
            failures.append("%s: tree %s, file %s" % (name, tree, file))
        if tree != theirs and name not in KNOWN:
            failures.append("%s: library %s, xmlschema %s" % (name, tree, theirs))
    for f in failures:
        print(f)
    print("%d pairs, %d disagreements" % (len(PAIRS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
