#!/usr/bin/python3
"""Checks schema document reading against python3-xmlschema.

Each schema set below is written to a scratch folder and read by both. Only
one direction is checked (the complex types' part of the fixup is not there
yet): every set that xmlschema accepts must be accepted by the library too.
Sets that xmlschema accepts and the library refuses on purpose are listed
in KNOWN with the reason.

Usage: xsd_docs_oracle.py <helper>   (exit 77 when xmlschema is missing)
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


def schema(attrs, body):
    return "<xs:schema %s %s>%s</xs:schema>" % (XS, attrs, body)


# name -> {file: text}; the main document is main.xsd.
SETS = {
    "empty": {"main.xsd": schema("", "")},
    "defaults": {"main.xsd": schema(
        "targetNamespace='urn:a' elementFormDefault='qualified' "
        "attributeFormDefault='unqualified' blockDefault='#all' finalDefault='list union'", "")},
    "annotations": {"main.xsd": schema("", (
        "<xs:annotation id='a1'><xs:appinfo source='urn:s'>x</xs:appinfo>"
        "<xs:documentation xml:lang='en'>d</xs:documentation></xs:annotation>"
        "<xs:annotation/><xs:notation name='n' public='p'/><xs:annotation/>"))},
    "import": {
        "main.xsd": schema("targetNamespace='urn:a'",
                           "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"),
        "b.xsd": schema("targetNamespace='urn:b'", "<xs:notation name='n' public='p'/>")},
    "import-no-location": {"main.xsd": schema(
        "targetNamespace='urn:a'", "<xs:import namespace='urn:b'/>")},
    "import-twice": {
        "main.xsd": schema("targetNamespace='urn:a'",
                           "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"
                           "<xs:import namespace='urn:b' schemaLocation='b2.xsd'/>"),
        "b.xsd": schema("targetNamespace='urn:b'", ""),
        "b2.xsd": schema("targetNamespace='urn:b'", "")},
    "import-cycle": {
        "main.xsd": schema("targetNamespace='urn:a'",
                           "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"),
        "b.xsd": schema("targetNamespace='urn:b'",
                        "<xs:import namespace='urn:a' schemaLocation='main.xsd'/>")},
    "include": {
        "main.xsd": schema("targetNamespace='urn:a'", "<xs:include schemaLocation='i.xsd'/>"),
        "i.xsd": schema("targetNamespace='urn:a'", "<xs:notation name='i' public='p'/>")},
    "include-cycle": {
        "main.xsd": schema("targetNamespace='urn:a'", "<xs:include schemaLocation='i.xsd'/>"),
        "i.xsd": schema("targetNamespace='urn:a'", "<xs:include schemaLocation='main.xsd'/>")},
    "chameleon": {
        "main.xsd": schema("targetNamespace='urn:a'",
                           "<xs:include schemaLocation='c.xsd'/>"
                           "<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"),
        "b.xsd": schema("targetNamespace='urn:b'", "<xs:include schemaLocation='c.xsd'/>"),
        "c.xsd": schema("", "<xs:notation name='c' public='p'/>")},
    "redefine": {
        "main.xsd": schema("targetNamespace='urn:a' xmlns:a='urn:a'",
                           "<xs:redefine schemaLocation='r.xsd'><xs:annotation/>"
                           "<xs:simpleType name='t'><xs:restriction base='a:t'/>"
                           "</xs:simpleType></xs:redefine>"),
        "r.xsd": schema("targetNamespace='urn:a'",
                        "<xs:simpleType name='t'><xs:restriction base='xs:string'/>"
                        "</xs:simpleType>")},
    "comments-and-pis": {"main.xsd": schema(
        "", "<!-- c --><?pi x?>\n  <xs:notation name='n' public='p'/>\n")},
    "declarations-and-groups": {"main.xsd": schema(
        "targetNamespace='urn:a' xmlns:a='urn:a' elementFormDefault='qualified'",
        "<xs:element name='r' type='xs:string' nillable='true' fixed='v'/>"
        "<xs:element name='s' type='xs:string' substitutionGroup='a:r' block='#all' final='extension'/>"
        "<xs:attribute name='at' type='xs:int' default='3'/>"
        "<xs:group name='g'><xs:sequence>"
        "<xs:element name='e' form='unqualified' minOccurs='0' maxOccurs='unbounded'/>"
        "<xs:element ref='a:r' minOccurs='0' maxOccurs='0'/>"
        "<xs:group ref='a:h' maxOccurs='2'/>"
        "<xs:choice><xs:element name='c'/>"
        "<xs:any namespace='##targetNamespace ##local' processContents='lax'/>"
        "</xs:choice></xs:sequence></xs:group>"
        "<xs:group name='h'><xs:choice><xs:any namespace='##other'/></xs:choice></xs:group>"
        "<xs:group name='k'><xs:all><xs:element name='x' minOccurs='0'/>"
        "<xs:element name='y'/></xs:all></xs:group>"
        "<xs:attributeGroup name='ag'><xs:attribute name='a' type='xs:int' use='required'/>"
        "<xs:attribute ref='a:at'/><xs:anyAttribute namespace='##local'/></xs:attributeGroup>")},
    "foreign-attributes": {"main.xsd": schema(
        "xmlns:o='urn:o' o:x='1'", "<xs:import xmlns:o='urn:o' o:y='2' namespace='urn:b'/>")},
    "simple-types": {"main.xsd": schema(
        "targetNamespace='urn:a' xmlns:a='urn:a'",
        "<xs:simpleType name='code' final='restriction union'><xs:annotation/>"
        "<xs:restriction base='xs:string'><xs:annotation/>"
        "<xs:minLength value='1' fixed='true'/><xs:maxLength value='8'/>"
        "<xs:pattern value='[a-z]+'/><xs:enumeration value='ab'/>"
        "<xs:enumeration value='cd'><xs:annotation/></xs:enumeration>"
        "<xs:whiteSpace value='collapse'/></xs:restriction></xs:simpleType>"
        "<xs:simpleType name='num'><xs:restriction base='xs:decimal'>"
        "<xs:minInclusive value='0'/><xs:maxExclusive value='100'/>"
        "<xs:totalDigits value='5'/><xs:fractionDigits value='2'/></xs:restriction>"
        "</xs:simpleType>"
        "<xs:simpleType name='len'><xs:restriction base='xs:token'>"
        "<xs:length value='3'/></xs:restriction></xs:simpleType>"
        "<xs:simpleType name='bounds'><xs:restriction base='xs:int'>"
        "<xs:minExclusive value='-5'/><xs:maxInclusive value='5'/></xs:restriction>"
        "</xs:simpleType>"
        "<xs:simpleType name='codes' final='#all'><xs:list itemType='a:code'/></xs:simpleType>"
        "<xs:simpleType name='anonList'><xs:list><xs:simpleType>"
        "<xs:restriction base='xs:int'/></xs:simpleType></xs:list></xs:simpleType>"
        "<xs:simpleType name='either'><xs:union memberTypes='a:num xs:date'>"
        "<xs:simpleType><xs:restriction base='xs:boolean'/></xs:simpleType>"
        "<xs:simpleType><xs:list itemType='xs:int'/></xs:simpleType></xs:union>"
        "</xs:simpleType>"
        "<xs:simpleType name='nested'><xs:restriction><xs:simpleType>"
        "<xs:restriction base='xs:string'><xs:maxLength value='4'/></xs:restriction>"
        "</xs:simpleType><xs:minLength value='2'/></xs:restriction></xs:simpleType>"
        "<xs:attribute name='at'><xs:simpleType><xs:restriction base='xs:int'/>"
        "</xs:simpleType></xs:attribute>")},
    "complex-types": {"main.xsd": schema(
        "targetNamespace='urn:a' xmlns:a='urn:a' blockDefault='extension'",
        "<xs:complexType name='base' abstract='true' block='#all'><xs:annotation/>"
        "<xs:sequence><xs:element name='x' type='xs:string'/></xs:sequence>"
        "<xs:attribute name='id' type='xs:ID'/><xs:attributeGroup ref='a:ag'/>"
        "<xs:anyAttribute namespace='##other' processContents='skip'/></xs:complexType>"
        "<xs:attributeGroup name='ag'><xs:attribute name='u'/></xs:attributeGroup>"
        "<xs:complexType name='ext' final='extension'><xs:complexContent mixed='false'>"
        "<xs:annotation/><xs:extension base='a:base'><xs:choice>"
        "<xs:element name='y'/><xs:any namespace='##other'/></xs:choice>"
        "<xs:attribute name='z' type='xs:int' default='1'/></xs:extension>"
        "</xs:complexContent></xs:complexType>"
        "<xs:complexType name='res'><xs:complexContent><xs:restriction base='a:base'>"
        "<xs:sequence><xs:element name='x' type='xs:string'/></xs:sequence>"
        "<xs:attribute name='id' use='prohibited'/></xs:restriction></xs:complexContent>"
        "</xs:complexType>"
        "<xs:complexType name='text'><xs:simpleContent><xs:extension base='xs:decimal'>"
        "<xs:attribute name='unit' type='xs:token'/></xs:extension></xs:simpleContent>"
        "</xs:complexType>"
        "<xs:complexType name='narrow'><xs:simpleContent><xs:restriction base='a:text'>"
        "<xs:maxInclusive value='10'/><xs:attribute name='unit' use='required'/>"
        "</xs:restriction></xs:simpleContent></xs:complexType>"
        "<xs:complexType name='mixedAll' mixed='true'><xs:all>"
        "<xs:element name='p' minOccurs='0'/><xs:element name='q'/></xs:all></xs:complexType>"
        "<xs:complexType name='grouped'><xs:group ref='a:g' maxOccurs='3'/></xs:complexType>"
        "<xs:group name='g'><xs:sequence><xs:element name='g1'/></xs:sequence></xs:group>"
        "<xs:complexType name='empty'/>"
        "<xs:element name='root'><xs:complexType><xs:sequence>"
        "<xs:element name='item' maxOccurs='unbounded'><xs:complexType>"
        "<xs:simpleContent><xs:extension base='xs:string'>"
        "<xs:attribute name='k' type='xs:int' use='required'/></xs:extension>"
        "</xs:simpleContent></xs:complexType></xs:element>"
        "<xs:element name='ref' minOccurs='0' maxOccurs='unbounded'><xs:complexType>"
        "<xs:attribute name='to' type='xs:int'/></xs:complexType></xs:element>"
        "</xs:sequence></xs:complexType>"
        "<xs:key name='itemKey'><xs:annotation/><xs:selector xpath='a:item'/>"
        "<xs:field xpath='@k'/></xs:key>"
        "<xs:keyref name='itemRef' refer='a:itemKey'><xs:selector xpath='a:ref'/>"
        "<xs:field xpath='@to'/></xs:keyref>"
        "<xs:unique name='u'><xs:selector xpath='.//a:item|a:ref'/>"
        "<xs:field xpath='.'/><xs:field xpath='@k'/></xs:unique>"
        "</xs:element>"
        "<xs:element name='local' type='a:ext' block='restriction'/>")},
    "redefine-types": {
        "main.xsd": schema("targetNamespace='urn:a' xmlns:a='urn:a'",
                           "<xs:redefine schemaLocation='r.xsd'>"
                           "<xs:complexType name='c'><xs:complexContent>"
                           "<xs:extension base='a:c'><xs:sequence><xs:element name='more'/>"
                           "</xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
                           "</xs:redefine>"),
        "r.xsd": schema("targetNamespace='urn:a'",
                        "<xs:complexType name='c'><xs:sequence><xs:element name='one'/>"
                        "</xs:sequence></xs:complexType>")},
}

# Sets xmlschema accepts that the library refuses on purpose, with the reason.
KNOWN = {
    "complex-types": "the restriction 'narrow' declares 'unit' without a type, so its type "
                     "is anySimpleType, which is not derived from the base's xs:token (1789); "
                     "xmlschema lets the use through",
}


def main():
    helper = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as top:
        mains = []
        names = []
        for name, files in SETS.items():
            folder = os.path.join(top, name)
            os.mkdir(folder)
            for fname, text in files.items():
                with open(os.path.join(folder, fname), "w") as f:
                    f.write(text)
            mains.append(os.path.join(folder, "main.xsd"))
            names.append(name)
        ours = subprocess.run([helper] + mains, capture_output=True, text=True,
                              check=True).stdout.split()
        for name, path, got in zip(names, mains, ours):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                try:
                    xmlschema.XMLSchema10(path)
                    theirs = "accepted"
                except Exception as e:  # noqa: BLE001 - any refusal counts
                    theirs = "refused (%s)" % type(e).__name__
            if theirs == "accepted" and got != "accepted" and name not in KNOWN:
                failures.append("%s: xmlschema accepts, the library refuses" % name)
            print("%-20s xmlschema %-30s library %s" % (name, theirs, got))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
