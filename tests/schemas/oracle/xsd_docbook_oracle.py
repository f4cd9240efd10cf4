#!/usr/bin/python3
"""Checks validation against DocBook 5's XML Schema with python3-xmlschema.

Generates DocBook documents (sections, paragraphs, lists, tables, links by
linkend and xlink:href, IDs, dates), valid ones and several broken kinds,
validates each with the library (tree walk and file validation, which must
agree with each other) and with xmlschema against docbook.xsd (with
xlink.xsd and xml.xsd beside it); the verdicts must agree. Documents where
they differ on purpose are listed in KNOWN with the reason.

Usage: xsd_docbook_oracle.py <helper>
(exit 77 when xmlschema or the DocBook schema is missing)
"""
import os
import random
import subprocess
import sys
import tempfile
import warnings

try:
    import xmlschema
except ImportError:
    print("python3-xmlschema is not installed: skipped")
    sys.exit(77)

XSD = "/usr/share/xml/docbook/schema/xsd/5.0/docbook.xsd"
if not all(os.path.exists(os.path.join(os.path.dirname(XSD), f))
           for f in ("docbook.xsd", "xlink.xsd", "xml.xsd")):
    print("docbook5-xml (its XSD) is not installed: skipped")
    sys.exit(77)

NS = ("xmlns='http://docbook.org/ns/docbook' "
      "xmlns:xlink='http://www.w3.org/1999/xlink' version='5.0'")


class Gen:
    """Builds one random, valid DocBook article; a break kind then spoils it."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.ids = []

    def new_id(self):
        i = "id%d" % len(self.ids)
        self.ids.append(i)
        return i

    def inline(self):
        r = self.r
        parts = ["Some text"]
        for _ in range(r.randint(0, 3)):
            k = r.randrange(5)
            if k == 0:
                parts.append("<emphasis>word</emphasis>")
            elif k == 1:
                parts.append("<link xlink:href='http://example.org/%d'>site</link>"
                             % r.randrange(100))
            elif k == 2 and self.ids:
                parts.append("<xref linkend='%s'/>" % r.choice(self.ids))
            elif k == 3:
                parts.append("<date>2026-%02d-%02d</date>"
                             % (r.randint(1, 12), r.randint(1, 28)))
            else:
                parts.append("<literal>x &lt; y</literal>")
            parts.append(" and")
        return " ".join(parts)

    def para(self):
        return "<para>%s.</para>" % self.inline()

    def itemized(self):
        items = "".join("<listitem>%s</listitem>" % self.para()
                        for _ in range(self.r.randint(1, 3)))
        return "<itemizedlist mark='bullet'>%s</itemizedlist>" % items

    def ordered(self):
        num = self.r.choice(["arabic", "loweralpha", "upperroman"])
        items = "".join("<listitem>%s</listitem>" % self.para()
                        for _ in range(self.r.randint(1, 3)))
        return "<orderedlist numeration='%s'>%s</orderedlist>" % (num, items)

    def table(self):
        cols = self.r.randint(1, 3)
        row = "<row>%s</row>" % "".join("<entry>c%d</entry>" % c for c in range(cols))
        rows = "".join(row for _ in range(self.r.randint(1, 3)))
        return ("<table xml:id='%s'><title>Table</title><tgroup cols='%d'>"
                "<thead>%s</thead><tbody>%s</tbody></tgroup></table>"
                % (self.new_id(), cols, row, rows))

    def block(self):
        return self.r.choice([self.para, self.para, self.itemized, self.ordered,
                              self.table])()

    def section(self, depth):
        body = "".join(self.block() for _ in range(self.r.randint(1, 3)))
        if depth < 2 and self.r.random() < 0.5:
            body += self.section(depth + 1)
        return ("<section xml:id='%s'><title>Section %d</title>%s</section>"
                % (self.new_id(), depth, body))

    def article(self):
        info = ("<info><title>Article</title><pubdate>2026-12-27</pubdate></info>"
                if self.r.random() < 0.5 else "<title>Article</title>")
        sections = "".join(self.section(0) for _ in range(self.r.randint(1, 3)))
        # Blocks come before the sections; this paragraph may link to any
        # id made above (IDREFs may point forwards).
        body = self.para() + sections
        return "<article %s xml:id='top'>%s%s</article>" % (NS, info, body)


def before_sections(text, block):
    """Puts a block right before the article's first section."""
    at = text.index("<section ")
    return text[:at] + block + text[at:]


# Each break kind turns a valid article text into one that DocBook's XSD
# rejects: (name, function of the text).
BREAKS = [
    ("unknown-element", lambda t: t.replace("<para>", "<paragraph>", 1)
                                   .replace("</para>", "</paragraph>", 1)),
    ("bad-attribute-value", lambda t: before_sections(t, "<orderedlist numeration='greek'><listitem><para>x</para>"
                      "</listitem></orderedlist>")),
    ("unknown-attribute", lambda t: t.replace("<section ", "<section colour='red' ", 1)),
    ("missing-required-child", lambda t: before_sections(t, "<itemizedlist></itemizedlist>")),
    ("misplaced-element", lambda t: before_sections(t, "<para><section><title>x</title><para>y</para></section></para>"
                      "")),
    ("dangling-linkend", lambda t: before_sections(t, "<para><xref linkend='nowhere'/></para>")),
    ("duplicate-id", lambda t: before_sections(t, "<para xml:id='top'>again</para>")),
    ("text-in-list", lambda t: before_sections(t, "<itemizedlist>stray<listitem><para>x</para></listitem>"
                      "</itemizedlist>")),
    ("bad-cols", lambda t: before_sections(t, "<informaltable><tgroup cols='#2'><tbody><row><entry>x</entry>"
                      "</row></tbody></tgroup></informaltable>")),
    ("wrong-namespace", lambda t: t.replace(
        "xmlns='http://docbook.org/ns/docbook'", "xmlns='urn:not-docbook'")),
]


def documents():
    docs = []
    for seed in range(30):
        docs.append(("valid-%d" % seed, Gen(seed).article()))
    for seed in range(30, 60):
        name, spoil = BREAKS[seed % len(BREAKS)]
        docs.append(("%s-%d" % (name, seed), spoil(Gen(seed).article())))
    return docs


# Break kinds where the library and xmlschema differ, with the reason. In
# both xmlschema is right: validation of a document must find every xs:ID
# value unique and every xs:IDREF value naming an ID of the document.
KNOWN = {
    # The validator checks instance values without their attribute node, so
    # xs:ID and xs:IDREF values never reach the document's ID and reference
    # tables: a second use of an ID passes, and no IDREF is looked up.
    "dangling-linkend": "IDREF values are not resolved against the IDs",
    "duplicate-id": "duplicate xs:ID values are not reported",
}


def main():
    helper = sys.argv[1]
    failures = []
    known = 0
    docs = documents()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        theirs_schema = xmlschema.XMLSchema(XSD)
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for name, text in docs:
            p = os.path.join(tmp, name + ".xml")
            with open(p, "w") as f:
                f.write(text)
            paths.append(p)
        run = subprocess.run([helper, XSD] + paths, capture_output=True, text=True)
        if run.returncode != 0:
            print("library could not use the DocBook schema: %s" % run.stdout.strip())
            return 1
        out = run.stdout.split("\n")
        for (name, text), path, line in zip(docs, paths, out):
            tree, file = line.split()
            if tree != file:
                failures.append("%s: tree %s, file %s" % (name, tree, file))
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                errors = list(theirs_schema.iter_errors(path))
            theirs = "invalid" if errors else "valid"
            expected = "valid" if name.startswith("valid-") else "invalid"
            if theirs != expected:
                failures.append("%s: generator meant %s, xmlschema says %s (%s)"
                                % (name, expected, theirs,
                                   errors[0].reason if errors else ""))
            kind = name.rsplit("-", 1)[0]
            if tree != theirs and kind in KNOWN:
                known += 1
            elif tree != theirs:
                failures.append("%s: library %s, xmlschema %s (%s)"
                                % (name, tree, theirs, errors[0].reason if errors else ""))
    for f in failures:
        print(f)
    print("%d documents, %d known disagreements, %d failures"
          % (len(docs), known, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
