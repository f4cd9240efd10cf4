#!/usr/bin/python3
"""Checks complex types, element declarations and content models against
python3-xmlschema, both ways.

Each small schema below is read by the library and by xmlschema; their
verdicts (accepted or refused) must agree. Schemas where they differ on
purpose are listed in KNOWN with the reason.

Usage: xsd_complex_oracle.py <helper>   (exit 77 when xmlschema is missing)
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
TNS = "targetNamespace='urn:t' xmlns:t='urn:t'"


def schema(body):
    return "<xs:schema %s %s>%s</xs:schema>" % (XS, TNS, body)


def ct(name, inner, attrs=""):
    return "<xs:complexType name='%s'%s>%s</xs:complexType>" % (name, attrs, inner)


def cc(method, base, inner="", attrs=""):
    return ("<xs:complexContent%s><xs:%s base='%s'>%s</xs:%s></xs:complexContent>"
            % (attrs, method, base, inner, method))


def sc(method, base, inner=""):
    return ("<xs:simpleContent><xs:%s base='%s'>%s</xs:%s></xs:simpleContent>"
            % (method, base, inner, method))


SEQ_X = "<xs:sequence><xs:element name='x'/></xs:sequence>"
BASE = ct("b", SEQ_X + "<xs:attribute name='r' use='required'/><xs:attribute name='o'/>")
MIXED = ct("m", "<xs:sequence><xs:element name='x' minOccurs='0'/></xs:sequence>",
           " mixed='true'")
SIMPLE = ct("s", sc("extension", "xs:decimal", "<xs:attribute name='u' type='xs:token'/>"))

CASES = {
    # Extension.
    "extend-sequence": BASE + ct("d", cc("extension", "t:b",
                                         "<xs:sequence><xs:element name='y'/></xs:sequence>")),
    "extend-empty": ct("e", "<xs:attribute name='a'/>") +
                    ct("d", cc("extension", "t:e", SEQ_X)),
    "extend-nothing": BASE + ct("d", cc("extension", "t:b")),
    "extend-mixed-over-elements": BASE + ct("d", cc("extension", "t:b", "<xs:sequence>"
                                                    "<xs:element name='y'/></xs:sequence>"),
                                            " mixed='true'"),
    "extend-elements-over-mixed": MIXED + ct("d", cc("extension", "t:m", SEQ_X)),
    "extend-elements-over-anytype": ct("d", cc("extension", "xs:anyType", SEQ_X)),
    "extend-final": ct("f", SEQ_X, " final='extension'") + ct("d", cc("extension", "t:f")),
    "extend-all-base": ct("a", "<xs:all><xs:element name='x'/></xs:all>") +
                       ct("d", cc("extension", "t:a", SEQ_X)),
    "extend-with-all": BASE + ct("d", cc("extension", "t:b",
                                         "<xs:all><xs:element name='y'/></xs:all>")),
    "extend-simple-content": SIMPLE + ct("d", sc("extension", "t:s",
                                                 "<xs:attribute name='v'/>")),
    "extend-simple-with-elements": SIMPLE + ct("d", cc("extension", "t:s", SEQ_X)),
    "complex-over-simple-base": ct("d", cc("extension", "xs:int")),
    "simple-over-simple": ct("d", sc("extension", "xs:int", "<xs:attribute name='a'/>")),
    "simple-restricting-simple": ct("d", sc("restriction", "xs:int")),
    "simple-extending-elements": BASE + ct("d", sc("extension", "t:b")),
    "two-ids-by-extension": ct("i", "<xs:attribute name='a' type='xs:ID'/>") +
                            ct("d", cc("extension", "t:i",
                                       "<xs:attribute name='b' type='xs:ID'/>")),
    "two-ids": ct("d", "<xs:attribute name='a' type='xs:ID'/>"
                       "<xs:attribute name='b' type='xs:ID'/>"),
    "wildcard-union-other-local": ct("w", "<xs:anyAttribute namespace='##local'/>") +
                                  ct("d", cc("extension", "t:w",
                                             "<xs:anyAttribute namespace='##other'/>")),
    "wildcard-union-sets": ct("w", "<xs:anyAttribute namespace='urn:a'/>") +
                           ct("d", cc("extension", "t:w",
                                      "<xs:anyAttribute namespace='urn:b'/>")),
    # Restriction.
    "restrict-keep": BASE + ct("d", cc("restriction", "t:b", SEQ_X)),
    "restrict-optional-required": BASE + ct("d", cc("restriction", "t:b", SEQ_X +
                                                    "<xs:attribute name='r' use='optional'/>")),
    "restrict-prohibit-required": BASE + ct("d", cc("restriction", "t:b", SEQ_X +
                                                    "<xs:attribute name='r' "
                                                    "use='prohibited'/>")),
    "restrict-prohibit-optional": BASE + ct("d", cc("restriction", "t:b", SEQ_X +
                                                    "<xs:attribute name='o' "
                                                    "use='prohibited'/>")),
    "restrict-new-attribute": BASE + ct("d", cc("restriction", "t:b", SEQ_X +
                                                "<xs:attribute name='n'/>")),
    "restrict-attribute-type": ct("p", "<xs:attribute name='a' type='xs:decimal'/>") +
                               ct("d", cc("restriction", "t:p",
                                          "<xs:attribute name='a' type='xs:int'/>")),
    "restrict-attribute-wider": ct("p", "<xs:attribute name='a' type='xs:int'/>") +
                                ct("d", cc("restriction", "t:p",
                                           "<xs:attribute name='a' type='xs:decimal'/>")),
    "restrict-final": ct("f", SEQ_X, " final='restriction'") +
                      ct("d", cc("restriction", "t:f", SEQ_X)),
    "restrict-wildcard-added": BASE + ct("d", cc("restriction", "t:b", SEQ_X +
                                                 "<xs:attribute name='r' use='required'/>"
                                                 "<xs:anyAttribute/>")),
    "restrict-wildcard-subset": ct("w", "<xs:anyAttribute namespace='##any'/>") +
                                ct("d", cc("restriction", "t:w",
                                           "<xs:anyAttribute namespace='urn:a'/>")),
    "restrict-wildcard-not-subset": ct("w", "<xs:anyAttribute namespace='urn:a'/>") +
                                    ct("d", cc("restriction", "t:w",
                                               "<xs:anyAttribute namespace='urn:b'/>")),
    "restrict-mixed-from-elements": BASE + ct("d", cc("restriction", "t:b", SEQ_X +
                                                      "<xs:attribute name='r' "
                                                      "use='required'/>"), " mixed='true'"),
    "restrict-empty-from-required": BASE + ct("d", cc("restriction", "t:b",
                                                      "<xs:attribute name='r' "
                                                      "use='required'/>")),
    "restrict-empty-from-emptiable": MIXED + ct("d", cc("restriction", "t:m")),
    "restrict-simple-content": SIMPLE + ct("d", sc("restriction", "t:s",
                                                   "<xs:maxInclusive value='5'/>")),
    "restrict-simple-content-bad-facet": SIMPLE + ct("d", sc("restriction", "t:s",
                                                             "<xs:maxLength value='5'/>")),
    "simple-from-mixed": MIXED + ct("d", sc("restriction", "t:m",
                                           "<xs:simpleType><xs:restriction base='xs:int'/>"
                                           "</xs:simpleType>")),
    "simple-from-mixed-no-type": MIXED + ct("d", sc("restriction", "t:m")),
    # Element declarations.
    "default-on-elements": BASE + "<xs:element name='e' type='t:b' default='v'/>",
    "default-on-mixed": MIXED + "<xs:element name='e' type='t:m' default='v'/>",
    "default-invalid": "<xs:element name='e' type='xs:int' default='v'/>",
    "fixed-on-id": "<xs:element name='e' type='xs:ID' fixed='v'/>",
    "default-on-simple-content": SIMPLE + "<xs:element name='e' type='t:s' default='1.5'/>",
    "subst-same-type": "<xs:element name='h' type='xs:int'/>"
                       "<xs:element name='m' substitutionGroup='t:h'/>",
    "subst-derived-type": "<xs:element name='h' type='xs:decimal'/>"
                          "<xs:element name='m' type='xs:int' substitutionGroup='t:h'/>",
    "subst-unrelated-type": "<xs:element name='h' type='xs:int'/>"
                            "<xs:element name='m' type='xs:string' substitutionGroup='t:h'/>",
    "subst-final": "<xs:element name='h' type='xs:decimal' final='restriction'/>"
                   "<xs:element name='m' type='xs:int' substitutionGroup='t:h'/>",
    "subst-circle": "<xs:element name='a' substitutionGroup='t:b'/>"
                    "<xs:element name='b' substitutionGroup='t:a'/>",
    "subst-circle-with-member": "<xs:element name='a' substitutionGroup='t:b'/>"
                                "<xs:element name='b' substitutionGroup='t:a'/>"
                                "<xs:element name='c' substitutionGroup='t:a'/>",
    "subst-abstract-head": "<xs:element name='h' abstract='true'/>"
                           "<xs:element name='m' substitutionGroup='t:h'/>" +
                           ct("u", "<xs:sequence><xs:element ref='t:h' "
                                   "maxOccurs='unbounded'/></xs:sequence>"),
    # Content models.
    "choice-same-name": ct("d", "<xs:choice><xs:element name='a'/><xs:element name='a'/>"
                                "</xs:choice>"),
    "sequence-optional-then-same": ct("d", "<xs:sequence><xs:element name='a' "
                                           "minOccurs='0'/><xs:element name='a'/>"
                                           "</xs:sequence>"),
    "sequence-distinct": ct("d", "<xs:sequence><xs:element name='a' minOccurs='0'/>"
                                 "<xs:element name='b'/></xs:sequence>"),
    "choice-any-overlap": ct("d", "<xs:choice><xs:element name='a'/>"
                                  "<xs:any namespace='##any'/></xs:choice>"),
    "any-other-after-local": ct("d", "<xs:sequence><xs:element name='a' minOccurs='0'/>"
                                     "<xs:any namespace='##other'/></xs:sequence>"),
    "counted-sequence": ct("d", "<xs:sequence minOccurs='2' maxOccurs='5'>"
                                "<xs:element name='a'/><xs:element name='b' minOccurs='0'/>"
                                "</xs:sequence>"),
    "all-group": ct("d", "<xs:all><xs:element name='p' minOccurs='0'/>"
                         "<xs:element name='q'/></xs:all>"),
    "subst-member-and-head-in-choice": "<xs:element name='h'/>"
                                       "<xs:element name='m' substitutionGroup='t:h'/>" +
                                       ct("d", "<xs:choice><xs:element ref='t:h'/>"
                                               "<xs:element ref='t:m'/></xs:choice>"),
    "group-refs-nested": "<xs:group name='g'><xs:sequence><xs:element name='a'/>"
                         "</xs:sequence></xs:group><xs:group name='h'><xs:choice>"
                         "<xs:group ref='t:g'/><xs:element name='b'/></xs:choice></xs:group>" +
                         ct("d", "<xs:group ref='t:h' maxOccurs='unbounded'/>"),
}

# Schemas where the verdicts differ on purpose, with the reason.
KNOWN = {
    # Empty content restricting a base whose particle is not emptiable is
    # refused (1787, "The content type of the base type must be either
    # empty or 'mixed' (or 'elements-only') and an emptiable particle");
    # xmlschema lets it through.
    "restrict-empty-from-required": "empty content over a required particle (1787)",
    # <simpleContent><restriction> of a mixed type with an emptiable
    # particle and a <simpleType> child is allowed; xmlschema refuses it.
    "simple-from-mixed": "simple content restricting mixed emptiable content is allowed",
}


def main():
    helper = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as top:
        mains = []
        names = []
        for name, body in CASES.items():
            folder = os.path.join(top, name)
            os.mkdir(folder)
            path = os.path.join(folder, "main.xsd")
            with open(path, "w") as f:
                f.write(schema(body))
            mains.append(path)
            names.append(name)
        ours = subprocess.run([helper] + mains, capture_output=True, text=True,
                              check=True).stdout.split()
        for name, path, got in zip(names, mains, ours):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                try:
                    xmlschema.XMLSchema10(path)
                    theirs = "accepted"
                except Exception:  # noqa: BLE001 - any refusal counts
                    theirs = "refused"
            if theirs != got and name not in KNOWN:
                failures.append("%s: xmlschema %s, the library %s" % (name, theirs, got))
            print("%-34s xmlschema %-9s library %s%s" % (
                name, theirs, got, "  (known: %s)" % KNOWN[name] if name in KNOWN and
                theirs != got else ""))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
