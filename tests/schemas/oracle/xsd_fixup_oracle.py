#!/usr/bin/python3
"""Checks the schema fixup against python3-xmlschema, both ways.

Each schema below is made of simple types, attribute declarations and
attribute groups; both the library and xmlschema read it, and their
verdicts (accepted or refused) must agree. Schemas where they differ on
purpose are listed in KNOWN with the reason.

Usage: xsd_fixup_oracle.py <helper>   (exit 77 when xmlschema is missing)
"""
import os
import sys

try:
    import xmlschema
except ImportError:
    print("python3-xmlschema is not installed: skipped")
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from schema_verdicts import compare  # noqa: E402

XS = "xmlns:xs='http://www.w3.org/2001/XMLSchema'"
TNS = "targetNamespace='urn:t' xmlns:t='urn:t'"


def schema(body, attrs=TNS):
    return "<xs:schema %s %s>%s</xs:schema>" % (XS, attrs, body)


def st(name, inner):
    return "<xs:simpleType name='%s'>%s</xs:simpleType>" % (name, inner)


def restr(base, facets=""):
    return "<xs:restriction base='%s'>%s</xs:restriction>" % (base, facets)


# name -> {file: text}; the main document is main.xsd.
CASES = {
    # Types, derivations and facets.
    "restriction-chain": st("a", restr("t:b", "<xs:maxLength value='4'/>")) +
                         st("b", restr("xs:string", "<xs:maxLength value='5'/>")),
    "circular-types": st("a", restr("t:b")) + st("b", restr("t:a")),
    "self-restriction": st("a", restr("t:a")),
    "unknown-base": st("a", restr("t:none")),
    "length-on-decimal": st("d", restr("xs:decimal", "<xs:length value='3'/>")),
    "length-over-base-length": st("b", restr("xs:string", "<xs:length value='4'/>")) +
                               st("d", restr("t:b", "<xs:length value='3'/>")),
    "fixed-base-facet": st("b", restr("xs:int", "<xs:maxInclusive value='9' fixed='true'/>")) +
                        st("d", restr("t:b", "<xs:maxInclusive value='8'/>")),
    "fixed-base-facet-same": st("b", restr("xs:int", "<xs:maxInclusive value='9' fixed='true'/>")) +
                             st("d", restr("t:b", "<xs:maxInclusive value='9'/>")),
    "min-against-max-exclusive": st("d", restr("xs:int", "<xs:minInclusive value='5'/>"
                                               "<xs:maxExclusive value='5'/>")),
    "min-below-max-exclusive": st("d", restr("xs:int", "<xs:minInclusive value='4'/>"
                                             "<xs:maxExclusive value='5'/>")),
    "fraction-over-total": st("d", restr("xs:decimal", "<xs:totalDigits value='2'/>"
                                         "<xs:fractionDigits value='3'/>")),
    "min-length-over-max-length": st("d", restr("xs:string", "<xs:minLength value='5'/>"
                                                "<xs:maxLength value='3'/>")),
    "max-above-base-max": st("b", restr("xs:int", "<xs:maxInclusive value='5'/>")) +
                          st("d", restr("t:b", "<xs:maxInclusive value='6'/>")),
    "facet-value-invalid": st("d", restr("xs:int", "<xs:maxInclusive value='x'/>")),
    "total-digits-zero": st("d", restr("xs:decimal", "<xs:totalDigits value='0'/>")),
    "pattern-not-compiling": st("d", restr("xs:string", "<xs:pattern value='[a'/>")),
    "enumeration-invalid": st("d", restr("xs:int", "<xs:enumeration value='q'/>")),
    "whitespace-weaker": st("b", restr("xs:string", "<xs:whiteSpace value='collapse'/>")) +
                         st("d", restr("t:b", "<xs:whiteSpace value='preserve'/>")),
    "final-restriction": "<xs:simpleType name='b' final='restriction'>" + restr("xs:int") +
                         "</xs:simpleType>" + st("d", restr("t:b")),
    "list-of-list": st("l", "<xs:list itemType='xs:int'/>") +
                    st("ll", "<xs:list itemType='t:l'/>"),
    "list-of-union": st("u", "<xs:union memberTypes='xs:int xs:date'/>") +
                     st("l", "<xs:list itemType='t:u'/>"),
    "list-of-union-with-list": st("u", "<xs:union memberTypes='xs:int xs:NMTOKENS'/>") +
                               st("l", "<xs:list itemType='t:u'/>"),
    "list-restriction": st("l", "<xs:list itemType='xs:int'/>") +
                        st("r", restr("t:l", "<xs:maxLength value='3'/>"
                                      "<xs:enumeration value='1 2'/>")),
    "list-restriction-bad-facet": st("l", "<xs:list itemType='xs:int'/>") +
                                  st("r", restr("t:l", "<xs:maxInclusive value='3'/>")),
    "union-of-unions": st("a", "<xs:union memberTypes='xs:int xs:date'/>") +
                       st("u", "<xs:union memberTypes='t:a xs:boolean'/>"),
    "circular-unions": st("u", "<xs:union memberTypes='t:v xs:int'/>") +
                       st("v", "<xs:union memberTypes='t:u'/>"),
    "union-restriction-length": st("u", "<xs:union memberTypes='xs:int'/>") +
                                st("v", restr("t:u", "<xs:length value='2'/>")),
    "union-restriction-enum": st("u", "<xs:union memberTypes='xs:int xs:date'/>") +
                              st("v", restr("t:u", "<xs:enumeration value='3'/>")),
    "union-unknown-member": st("u", "<xs:union memberTypes='t:none xs:int'/>"),
    # Attribute declarations and uses.
    "attribute-default-valid": "<xs:attribute name='a' type='xs:int' default=' 7 '/>",
    "attribute-default-invalid": "<xs:attribute name='a' type='xs:int' default='x'/>",
    "attribute-id-default": "<xs:attribute name='a' type='xs:ID' default='x'/>",
    "attribute-derived-id-fixed": st("i", restr("xs:ID")) +
                                  "<xs:attribute name='a' type='t:i' fixed='x'/>",
    "attribute-facet-default": st("n", restr("xs:int", "<xs:maxInclusive value='10'/>")) +
                               "<xs:attribute name='a' type='t:n' default='11'/>",
    "attribute-union-default": st("u", "<xs:union memberTypes='xs:int xs:date'/>") +
                               "<xs:attribute name='a' type='t:u' default='2004-01-01'/>",
    "attribute-enum-default": st("e", restr("xs:string", "<xs:enumeration value='a'/>")) +
                              "<xs:attribute name='a' type='t:e' default='b'/>",
    "attribute-unknown-type": "<xs:attribute name='a' type='t:none'/>",
    "use-not-fixed": "<xs:attribute name='a' type='xs:int' fixed='1'/>"
                     "<xs:attributeGroup name='g'><xs:attribute ref='t:a' default='1'/>"
                     "</xs:attributeGroup>",
    "use-fixed-differs": "<xs:attribute name='a' type='xs:int' fixed='1'/>"
                         "<xs:attributeGroup name='g'><xs:attribute ref='t:a' fixed='2'/>"
                         "</xs:attributeGroup>",
    "use-fixed-same-value": "<xs:attribute name='a' type='xs:int' fixed='1'/>"
                            "<xs:attributeGroup name='g'><xs:attribute ref='t:a' fixed='01'/>"
                            "</xs:attributeGroup>",
    "use-unknown-ref": "<xs:attributeGroup name='g'><xs:attribute ref='t:none'/>"
                       "</xs:attributeGroup>",
    # Attribute groups.
    "group-references": "<xs:attributeGroup name='g'><xs:attribute name='a'/>"
                        "<xs:attributeGroup ref='t:h'/></xs:attributeGroup>"
                        "<xs:attributeGroup name='h'><xs:attribute name='b'/>"
                        "<xs:anyAttribute namespace='##other'/></xs:attributeGroup>",
    "group-circular": "<xs:attributeGroup name='g'><xs:attributeGroup ref='t:h'/>"
                      "</xs:attributeGroup><xs:attributeGroup name='h'>"
                      "<xs:attributeGroup ref='t:g'/></xs:attributeGroup>",
    "group-duplicate": "<xs:attributeGroup name='g'><xs:attribute name='a'/>"
                       "<xs:attributeGroup ref='t:h'/></xs:attributeGroup>"
                       "<xs:attributeGroup name='h'><xs:attribute name='a'/></xs:attributeGroup>",
    "group-two-ids": "<xs:attributeGroup name='g'><xs:attribute name='a' type='xs:ID'/>"
                     "<xs:attribute name='b' type='xs:ID'/></xs:attributeGroup>",
    "group-unknown-ref": "<xs:attributeGroup name='g'><xs:attributeGroup ref='t:none'/>"
                         "</xs:attributeGroup>",
    "group-wildcards-intersect": "<xs:attributeGroup name='g'><xs:attributeGroup ref='t:h'/>"
                                 "<xs:attributeGroup ref='t:k'/></xs:attributeGroup>"
                                 "<xs:attributeGroup name='h'>"
                                 "<xs:anyAttribute namespace='urn:x urn:y'/></xs:attributeGroup>"
                                 "<xs:attributeGroup name='k'>"
                                 "<xs:anyAttribute namespace='##other'/></xs:attributeGroup>",
}

# Schemas where the verdicts differ on purpose, with the reason.
KNOWN = {
    # minLength is compared with the base's minLength and with a length,
    # never with a maxLength of the same type.
    "min-length-over-max-length": "minLength is not checked against maxLength",
    # The members of a union used as item type must be atomic; xs:NMTOKENS
    # is a list.
    "list-of-union-with-list": "xmlschema lets a list member through as list item",
    # A declaration with a fixed value makes a value constraint of its use
    # fixed too; xmlschema lets a default through.
    "use-not-fixed": "xmlschema lets a default through over a fixed declaration",
    # Fixed values are compared in the value space: '01' and '1' are the
    # same integer.
    "use-fixed-same-value": "xmlschema compares the fixed values as written",
}


def main():
    sets = {name: {"main.xsd": schema(body)} for name, body in CASES.items()}
    return compare(sys.argv[1], sets, KNOWN)


if __name__ == "__main__":
    sys.exit(main())
