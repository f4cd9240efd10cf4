#!/usr/bin/env python3
"""Writes htmltables/html_tables.inc, the read-only HTML element, entity and helper
tables, from the W3C HTML 4.01 DTDs and the table design fixed below.

  gen_html.py [--dtd-dir DIR] [--output FILE]   write the table file
  gen_html.py [--dtd-dir DIR] --check FILE      exit 1 unless FILE is what
                                                this script would write

Inputs: strict.dtd, loose.dtd, frameset.dtd and the three .ent files of the
HTML 4.01 DTD set (Debian package w3c-sgml-lib). What comes from where:
- child lists: the element's content model (names of the model group and of
  its inclusions) in the loose DTD, joined with the frameset DTD's model;
  the shared sets %inline;, %block; and %flow; are written in the design's
  order below after checking their members against the DTD;
- attribute lists: the element's attribute definitions in the strictest DTD
  that declares the element (required when #REQUIRED there, optional
  otherwise); definitions found only in a looser DTD are deprecated. The
  shared sets %coreattrs;, %i18n;, %events; and %attrs; are the design's;
- descriptions: the comment of the element declaration;
- entities: the .ent files, code point and comment of each, plus apos;
- flags, default children, auto-close pairs, end-tag priorities and the
  helper name lists: the design tables below.
The script refuses to write anything when a telling row of the design (and
the DTD-derived lists it spells out) does not hold.
"""

import argparse
import os
import re
import sys

DEFAULT_DTD_DIR = "/usr/share/xml/w3c-sgml-lib/schema/dtd/REC-html401-19991224"

# ---------------------------------------------------------------------------
# The table design.

ELEMENT_NAMES = """a abbr acronym address applet area b base basefont bdo big
blockquote body br button caption center cite code col colgroup dd del dfn dir
div dl dt em embed fieldset font form frame frameset h1 h2 h3 h4 h5 h6 head hr
html i iframe img input ins isindex kbd label legend li link map menu meta
noframes noscript object ol optgroup option p param pre q s samp script select
small span strike strong style sub sup table tbody td textarea tfoot th thead
title tr tt u ul var""".split()

# start, end rule, save end, empty, deprecated, DTD level, inline
FLAG_ROWS = [
    ("0 0 0 0 0 0 1", "a abbr acronym bdo cite code dfn kbd label q samp select span textarea var"),
    ("0 0 0 0 0 0 0", "address blockquote caption div dl fieldset form h1 h2 h3 h4 h5 h6 legend "
                      "noscript ol optgroup pre style table td title tr ul"),
    ("0 0 0 0 1 1 2", "applet"),
    ("0 2 2 1 0 0 0", "area base col hr link meta param"),
    ("0 3 0 0 0 0 1", "b big em i small strong sub sup tt"),
    ("0 2 2 1 1 1 1", "basefont"),
    ("1 1 0 0 0 0 0", "body head html"),
    ("0 2 2 1 0 0 1", "br img input"),
    ("0 0 0 0 0 0 2", "button del ins map object script"),
    ("0 3 0 0 1 1 0", "center"),
    ("0 1 0 0 0 0 0", "colgroup dd dt option p tfoot th thead"),
    ("0 0 0 0 1 1 0", "dir menu"),
    ("0 1 0 0 1 1 1", "embed"),
    ("0 3 0 0 1 1 1", "font s strike u"),
    ("0 2 2 1 0 2 0", "frame"),
    ("0 0 0 0 0 2 0", "frameset noframes"),
    ("0 0 0 0 0 1 2", "iframe"),
    ("0 2 2 1 1 1 0", "isindex"),
    ("0 1 1 0 0 0 0", "li"),
    ("1 0 0 0 0 0 0", "tbody"),
]

DEFAULT_CHILDREN = {
    "body": "div", "colgroup": "col", "dir": "li", "dl": "dd", "form": "fieldset",
    "frameset": "noframes", "noframes": "body", "noscript": "div", "object": "div",
    "ol": "li", "optgroup": "option", "table": "tr", "tbody": "tr", "tfoot": "tr",
    "thead": "tr", "tr": "td", "ul": "li",
}

TEXT_ONLY = ["option", "script", "style", "textarea", "title"]

INLINE_SET = """tt i b u s strike big small em strong dfn code samp kbd var cite abbr
acronym a img applet embed object font basefont br script map q sub sup span bdo
iframe input select textarea label button""".split()
BLOCK_SET = """h1 h2 h3 h4 h5 h6 ul ol dir menu pre p dl div center noscript noframes
blockquote form isindex hr table fieldset address""".split()
FLOW_SET = BLOCK_SET + INLINE_SET
CORE_ATTRS = ["id", "class", "style", "title"]
I18N_ATTRS = ["lang", "dir"]
EVENT_ATTRS = ["onclick", "ondblclick", "onmousedown", "onmouseup", "onmouseover",
               "onmouseout", "onkeypress", "onkeydown", "onkeyup"]
COMMON_ATTRS = CORE_ATTRS + I18N_ATTRS + EVENT_ATTRS

# Not in HTML 4.01 but met in documents: its row is written by hand.
EMBED = {
    "desc": "generic embedded object",
    "children": [],
    "opt": ["align", "alt", "border", "code", "codebase", "frameborder", "height",
            "hidden", "hspace", "name", "palette", "pluginspage", "pluginurl", "src",
            "type", "units", "vspace", "width"],
    "depr": [], "req": [],
}

AUTO_CLOSE_ROWS = [
    ("a", "a fieldset table td th"),
    ("address", "dd dl dt form li ul"),
    ("b i", "center p td th"),
    ("big s small strike tt", "p"),
    ("caption col", "col colgroup tbody tfoot thead tr"),
    ("colgroup", "colgroup tbody tfoot thead tr"),
    ("dd", "dt"),
    ("dir", "dd dl dt form ul"),
    ("dl", "form li"),
    ("dt", "dd dl"),
    ("font", "center td th"),
    ("form", "form"),
    ("h1 h2 h3 h4 h5 h6", "fieldset form li p table"),
    ("head", "a abbr acronym address b bdo big blockquote body br center cite code dd dfn "
             "dir div dl dt em fieldset font form frameset h1 h2 h3 h4 h5 h6 hr i iframe "
             "img kbd li listing map menu ol p pre q s samp small span strike strong sub "
             "sup table tt u ul var xmp"),
    ("hr ol", "form"),
    ("legend", "fieldset"),
    ("li", "li"),
    ("link style title", "body frameset"),
    ("listing pre xmp", "dd dl dt fieldset form li table ul"),
    ("menu", "dd dl dt form ul"),
    ("option", "optgroup option"),
    ("p", "address blockquote body caption center col colgroup dd dir div dl dt fieldset "
          "form frameset h1 h2 h3 h4 h5 h6 head hr li listing menu ol p pre table tbody "
          "td tfoot th title tr ul xmp"),
    ("script", "noscript"),
    ("span", "td th"),
    ("tbody thead", "tbody tfoot"),
    ("td th", "tbody td tfoot th tr"),
    ("tfoot", "tbody"),
    ("tr", "tbody tfoot tr"),
    ("u", "p td th"),
    ("ul", "address form menu pre"),
]

END_PRIORITIES = [("div", 150), ("td", 160), ("th", 160), ("tr", 170), ("thead", 180),
                  ("tbody", 180), ("tfoot", 180), ("table", 190), ("head", 200),
                  ("body", 200), ("html", 220)]
END_PRIORITY_DEFAULT = 100

KEEP_BLANKS = """a abbr acronym address applet b bdo big blockquote body button caption
center cite code dd del dfn div dt em font form h1 h2 h3 h4 h5 h6 i iframe ins kbd
label legend li noframes noscript object p pre q s samp small span strike strong td
th tt u var""".split()

SCRIPT_ATTRS = ["onclick", "ondblclick", "onmousedown", "onmouseup", "onmouseover",
                "onmousemove", "onmouseout", "onkeypress", "onkeydown", "onkeyup",
                "onload", "onunload", "onfocus", "onblur", "onsubmit", "onreset",
                "onchange", "onselect"]

NO_CONTENT = ["html", "head"]

BOOLEAN_ATTRS = ["checked", "compact", "declare", "defer", "disabled", "ismap", "multiple",
                 "nohref", "noresize", "noshade", "nowrap", "readonly", "selected"]

# Telling rows of the derived lists: (element, children, opt, depr, req); None
# leaves a list unchecked.
TELLING = [
    ("html", ["head", "body", "frameset"], ["lang", "dir"], ["version"], []),
    ("head", ["title", "isindex", "base", "script", "style", "meta", "link", "object"],
     ["lang", "dir", "profile"], [], []),
    ("body", FLOW_SET + ["ins", "del"], COMMON_ATTRS + ["onload", "onunload"],
     ["background", "bgcolor", "text", "link", "vlink", "alink"], []),
    ("table", ["caption", "col", "colgroup", "thead", "tfoot", "tbody", "tr"], None,
     ["align", "bgcolor"], []),
    ("img", None, None, None, ["src", "alt"]),
    ("script", [], ["charset", "src", "defer", "event", "for"], ["language"], ["type"]),
]

FIRST_ENTITIES = [("quot", 34), ("amp", 38), ("apos", 39), ("lt", 60), ("gt", 62)]
LAST_ENTITIES = [("clubs", 9827), ("hearts", 9829), ("diams", 9830)]


class GenError(Exception):
    pass


def require(cond, what):
    if not cond:
        raise GenError(what)


# ---------------------------------------------------------------------------
# A small reader of SGML DTDs: parameter entities, marked sections, element
# and attribute-list declarations. Enough for the HTML 4.01 DTD set.

# Parameter entities kept symbolic, so that lists built on them follow the
# design's shared sets.
SYMBOLIC = {"inline": "INLINE", "block": "BLOCK", "flow": "FLOW", "attrs": "ATTRS",
            "coreattrs": "CORE", "i18n": "I18N", "events": "EVENTS"}
SYMBOL_NAMES = {"INLINE": INLINE_SET, "BLOCK": BLOCK_SET, "FLOW": FLOW_SET,
                "ATTRS": COMMON_ATTRS, "CORE": CORE_ATTRS, "I18N": I18N_ATTRS,
                "EVENTS": EVENT_ATTRS}
PUBLIC_FILES = {"-//W3C//DTD HTML 4.01 Transitional//EN": "loose.dtd"}

NAME_RE = re.compile(r"[A-Za-z0-9#][A-Za-z0-9._\-]*")


def strip_comments(text):
    """The text of a declaration with its -- comments -- removed, keeping
    literals whole; also returns the comments."""
    out, comments, i = [], [], 0
    while i < len(text):
        c = text[i]
        if c in "\"'":
            j = text.find(c, i + 1)
            require(j >= 0, "unterminated literal")
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("--", i):
            j = text.find("--", i + 2)
            require(j >= 0, "unterminated comment")
            comments.append(" ".join(text[i + 2:j].split()))
            out.append(" ")
            i = j + 2
        else:
            out.append(c)
            i += 1
    return "".join(out), comments


class Dtd:
    def __init__(self, directory, filename):
        self.dir = directory
        self.pentities = {}   # name -> text
        self.gentities = []   # (name, code point, comment)
        self.elements = {}    # lower name -> dict
        self.attlists = {}    # lower name -> list of (name, required)
        self.read_file(filename)

    def read_file(self, filename):
        path = os.path.join(self.dir, filename)
        with open(path, encoding="latin-1") as f:
            self.process(f.read(), filename)

    def process(self, text, filename):
        i = 0
        while i < len(text):
            if text.startswith("<!--", i):
                j = text.find("-->", i + 4)
                require(j >= 0, "unterminated comment declaration in " + filename)
                i = j + 3
            elif text.startswith("<![", i):
                i = self.marked_section(text, i, filename)
            elif text.startswith("]]>", i):
                i += 3
            elif text.startswith("<!", i):
                j = self.declaration_end(text, i + 2)
                self.declaration(text[i + 2:j], filename)
                i = j + 1
            elif text[i] == "%":
                m = NAME_RE.match(text, i + 1)
                require(m is not None, "bad reference in " + filename)
                i = m.end()
                if i < len(text) and text[i] == ";":
                    i += 1
                self.include(m.group(0), filename)
            else:
                i += 1

    def include(self, name, filename):
        value = self.pentities.get(name)
        require(value is not None, "undefined entity %" + name)
        if isinstance(value, tuple):
            public, system = value
            target = system or PUBLIC_FILES.get(public)
            require(target is not None, "no file for " + str(public))
            self.read_file(target)
        else:
            self.process(value, filename)

    def marked_section(self, text, i, filename):
        j = text.find("[", i + 3)
        keyword = text[i + 3:j].strip()
        if keyword.startswith("%"):
            keyword = self.pentities[keyword.strip("%;")]
        end = text.find("]]>", j)
        require(end >= 0, "unterminated marked section in " + filename)
        if keyword.strip() == "INCLUDE":
            self.process(text[j + 1:end], filename)
        return end + 3

    @staticmethod
    def declaration_end(text, i):
        while i < len(text):
            c = text[i]
            if c in "\"'":
                i = text.find(c, i + 1) + 1
            elif text.startswith("--", i):
                i = text.find("--", i + 2) + 2
            elif c == ">":
                return i
            else:
                i += 1
        raise GenError("unterminated declaration")

    def declaration(self, body, filename):
        keyword = body.split(None, 1)[0]
        rest = body[len(keyword):]
        if keyword == "ENTITY":
            self.entity(rest)
        elif keyword == "ELEMENT":
            self.element(rest, filename)
        elif keyword == "ATTLIST":
            self.attlist(rest)

    def entity(self, rest):
        text, comments = strip_comments(rest)
        parameter = text.lstrip().startswith("%")
        if parameter:
            text = text.lstrip()[1:]
        m = re.match(r"\s*([A-Za-z0-9.\-]+)\s+(.*)$", text, re.S)
        name, value = m.group(1), m.group(2).strip()
        if parameter:
            if name in self.pentities:
                return      # the first definition holds
            if value.startswith("PUBLIC") or value.startswith("SYSTEM"):
                literals = re.findall(r'"([^"]*)"', value)
                public = literals[0] if value.startswith("PUBLIC") else None
                system = literals[1] if len(literals) > 1 else (
                    literals[0] if value.startswith("SYSTEM") else None)
                self.pentities[name] = (public, system)
            else:
                self.pentities[name] = re.match(r'"([^"]*)"|\'([^\']*)\'', value).group(0)[1:-1]
        else:
            m = re.match(r'CDATA\s+"&#(\d+);"', value)
            require(m is not None, "unexpected entity " + name)
            self.gentities.append((name, int(m.group(1)), comments[0] if comments else ""))

    def tokens(self, text):
        """Tokens of a declaration: names, punctuation, literals, and the
        symbolic shared sets; other parameter references are expanded."""
        text, _ = strip_comments(text)
        out, i = [], 0
        while i < len(text):
            c = text[i]
            if c.isspace():
                i += 1
            elif c in "\"'":
                j = text.find(c, i + 1)
                out.append(("lit", text[i + 1:j]))
                i = j + 1
            elif c == "%":
                m = NAME_RE.match(text, i + 1)
                i = m.end()
                if i < len(text) and text[i] == ";":
                    i += 1
                name = m.group(0)
                if name in SYMBOLIC:
                    out.append(("sym", SYMBOLIC[name]))
                else:
                    value = self.pentities.get(name)
                    require(isinstance(value, str), "cannot expand %" + name)
                    out.extend(self.tokens(value))
            else:
                m = NAME_RE.match(text, i)
                if m:
                    out.append(("name", m.group(0)))
                    i = m.end()
                else:
                    out.append(("punct", c))
                    i += 1
        return out

    @staticmethod
    def group(tokens, k):
        """Names of the group starting at tokens[k] == '(' and the index after it."""
        require(tokens[k] == ("punct", "("), "group expected")
        depth, names = 0, []
        while True:
            kind, value = tokens[k]
            if kind == "punct" and value == "(":
                depth += 1
            elif kind == "punct" and value == ")":
                depth -= 1
                if depth == 0:
                    k += 1
                    break
            elif kind == "sym":
                names.extend(SYMBOL_NAMES[value])
            elif kind == "name" and not value.startswith("#"):
                names.append(value.lower())
            k += 1
        while k < len(tokens) and tokens[k][0] == "punct" and tokens[k][1] in "?*+":
            # An occurrence indicator, unless '+' opens the inclusions.
            if tokens[k][1] == "+" and k + 1 < len(tokens) and tokens[k + 1] == ("punct", "("):
                break
            k += 1
        return names, k

    def element_names(self, tokens, k):
        if tokens[k] == ("punct", "("):
            return self.group(tokens, k)
        return [tokens[k][1].lower()], k + 1

    def element(self, rest, filename):
        text, comments = strip_comments(rest)
        toks = self.tokens(text)
        names, k = self.element_names(toks, 0)
        k += 2      # the two tag-omission marks
        kind, value = toks[k]
        if kind == "name" and value in ("EMPTY", "CDATA", "RCDATA", "ANY"):
            content, children = value, []
            k += 1
        else:
            content = "model"
            children, k = self.group(toks, k)
        while k < len(toks):
            sign = toks[k][1]
            names_x, k = self.group(toks, k + 1)
            if sign == "+":
                children += [n for n in names_x if n not in children]
            # Exclusions are left out: the lists name the children an element
            # may hold directly, as the shared sets give them.
        unique = []
        for n in children:
            if n not in unique:
                unique.append(n)
        for name in names:
            if name in self.elements:
                continue
            self.elements[name] = {"content": content, "children": unique,
                                   "desc": comments[0] if comments else ""}

    def attlist(self, rest):
        toks = self.tokens(rest)
        names, k = self.element_names(toks, 0)
        attrs = self.attr_defs(toks, k)
        for name in names:
            self.attlists.setdefault(name, []).extend(attrs)

    def attr_defs(self, toks, k=0):
        """(name, required) of the attribute definitions from toks[k]."""
        attrs = []
        while k < len(toks):
            kind, value = toks[k]
            if kind == "sym":
                attrs += [(n, False) for n in SYMBOL_NAMES[value]]
                k += 1
                continue
            require(kind == "name", "attribute name expected")
            attr = value.lower()
            k += 1
            if toks[k] == ("punct", "("):
                _, k = self.group(toks, k)
            else:
                k += 1
            default = toks[k][1]
            k += 1
            if default == "#FIXED":
                k += 1
            attrs.append((attr, default == "#REQUIRED"))
        return attrs


# ---------------------------------------------------------------------------
# Building the rows.

def expand(rows):
    table = {}
    for keys, values in rows:
        for key in keys.split():
            table[key] = values.split()
    return table


def build_elements(dtd_dir):
    strict = Dtd(dtd_dir, "strict.dtd")
    loose = Dtd(dtd_dir, "loose.dtd")
    frameset = Dtd(dtd_dir, "frameset.dtd")

    # The shared sets have the DTD's members.
    def members(dtd, entity):
        return {t[1].lower() for t in dtd.tokens(dtd.pentities[entity]) if t[0] == "name"
                and not t[1].startswith("#")}
    inline_dtd = set()
    for part in ("fontstyle", "phrase", "special", "formctrl"):
        inline_dtd |= members(loose, part)
    require(inline_dtd == set(INLINE_SET) - {"embed"}, "inline set differs from %inline;")
    block_dtd = members(loose, "block")
    require(block_dtd == set(BLOCK_SET), "block set differs from %block;")
    def attr_names(entity):
        # The raw text, so that the shared sets themselves are read.
        toks, _ = strip_comments(loose.pentities[entity])
        return [a for a, _ in loose.attr_defs(loose.tokens(toks))]
    require(attr_names("coreattrs") == CORE_ATTRS, "core attributes differ")
    require(attr_names("i18n") == I18N_ATTRS, "i18n attributes differ")
    events_dtd = attr_names("events")
    require([e for e in events_dtd if e != "onmousemove"] == EVENT_ATTRS,
            "event attributes differ from %events; less onmousemove")

    flags = {}
    for pattern, names in FLAG_ROWS:
        for name in names.split():
            require(name not in flags, "flags given twice for " + name)
            flags[name] = [int(x) for x in pattern.split()]
    require(sorted(flags) == sorted(ELEMENT_NAMES) and len(ELEMENT_NAMES) == 92,
            "flag rows do not cover the 92 elements")
    require(ELEMENT_NAMES == sorted(ELEMENT_NAMES), "element names not in byte order")

    rows = []
    for name in ELEMENT_NAMES:
        f = flags[name]
        if name == "embed":
            row = dict(EMBED)
            row["source"] = "written by hand (not an HTML 4.01 element)"
        else:
            decl = loose.elements.get(name) or frameset.elements.get(name)
            require(decl is not None, "no declaration of " + name)
            children = list(decl["children"])
            extra = frameset.elements.get(name)
            if extra is not None:
                children += [c for c in extra["children"] if c not in children]
            base = (strict if name in strict.elements else
                    loose if name in loose.elements else frameset)
            basenames = {a for a, _ in base.attlists.get(name, [])}
            required = {a for a, r in base.attlists.get(name, []) if r}
            looser = loose.attlists.get(name, []) + frameset.attlists.get(name, [])
            opt, depr, req = [], [], []
            for attr, _ in base.attlists.get(name, []) + looser:
                if attr in opt or attr in depr or attr in req:
                    continue
                if attr in required:
                    req.append(attr)
                elif attr in basenames:
                    opt.append(attr)
                else:
                    depr.append(attr)
            default = DEFAULT_CHILDREN.get(name)
            where = "loose.dtd" if name in loose.elements else "frameset.dtd"
            if decl["content"] == "model":
                source = "children: content model in " + where
            elif decl["content"] == "EMPTY":
                source = "EMPTY in " + where
            else:
                source = "text only (%s) in %s" % (decl["content"], where)
            if extra is not None and extra["children"] != decl["children"]:
                source += " joined with frameset.dtd"
            if default is not None and default not in children:
                children.append(default)
                source += ", plus the default child " + default
            source += "; attributes: " + {id(strict): "strict.dtd", id(loose): "loose.dtd",
                                          id(frameset): "frameset.dtd"}[id(base)]
            if depr:
                source += ", deprecated ones only in a looser DTD"
            # The DTD's empty elements are the design's.
            require((decl["content"] == "EMPTY") == bool(f[3]),
                    "empty flag of %s differs from the DTD" % name)
            dtd_level = 0 if name in strict.elements else (1 if name in loose.elements else 2)
            require(f[5] == dtd_level or (name == "noframes" and f[5] == 2),
                    "DTD level of %s differs from the DTDs" % name)
            row = {"desc": decl["desc"], "children": None if f[3] else children,
                   "opt": opt, "depr": depr, "req": req, "source": source}
        if name in TEXT_ONLY:
            require(row["children"] == [], name + " should take text only")
        row["name"] = name
        row["flags"] = f
        row["default"] = DEFAULT_CHILDREN.get(name)
        if row["default"] is not None:
            require(row["default"] in row["children"], "default child of %s not allowed" % name)
        rows.append(row)

    by_name = {r["name"]: r for r in rows}
    for name, children, opt, depr, req in TELLING:
        r = by_name[name]
        for label, want, have in (("children", children, r["children"]),
                                  ("optional", opt, r["opt"]),
                                  ("deprecated", depr, r["depr"]),
                                  ("required", req, r["req"])):
            require(want is None or want == have,
                    "%s %s: %s, expected %s" % (name, label, have, want))
    require(len(by_name["body"]["children"]) == 65, "body should allow 65 children")
    return rows


def build_entities(dtd_dir):
    dtd = Dtd(dtd_dir, "loose.dtd")
    rows = [(cp, name, desc) for name, cp, desc in dtd.gentities]
    rows.append((39, "apos", "single quote"))
    rows.sort(key=lambda r: r[0])
    require(len(rows) == 253, "%d entity rows, expected 253" % len(rows))
    require(len({r[0] for r in rows}) == 253, "two entities share a code point")
    require([(r[1], r[0]) for r in rows[:5]] == FIRST_ENTITIES, "first entity rows differ")
    require([(r[1], r[0]) for r in rows[-3:]] == LAST_ENTITIES, "last entity rows differ")
    lt = [r for r in rows if r[1] == "lt"][0]
    require(lt[2] == "less-than sign, U+003C ISOnum", "lt description differs")
    return rows


def build_pairs():
    pairs = []
    for olds, news in AUTO_CLOSE_ROWS:
        for old in olds.split():
            for new in news.split():
                pairs.append((old, new))
    pairs.sort(key=lambda p: (p[0].encode(), p[1].encode()))
    require(len(pairs) == 249 and len(set(pairs)) == 249,
            "%d auto-close pairs, expected 249" % len(pairs))
    return pairs


def check_lists():
    require(len(KEEP_BLANKS) == 53, "blank-keeping list should have 53 names")
    require(len(SCRIPT_ATTRS) == 18, "event-handler list should have 18 names")
    require(len(BOOLEAN_ATTRS) == 13, "boolean list should have 13 names")
    require(len(INLINE_SET) == 39 and len(BLOCK_SET) == 24 and len(FLOW_SET) == 63,
            "shared element sets have the wrong sizes")
    require(len(COMMON_ATTRS) == 15, "common attribute set should have 15 names")


# ---------------------------------------------------------------------------
# Writing.

def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def render(dtd_dir):
    check_lists()
    elements = build_elements(dtd_dir)
    entities = build_entities(dtd_dir)
    pairs = build_pairs()

    out = []
    w = out.append
    w("// Generated by tools/gen_html.py from the W3C HTML 4.01 DTDs (strict.dtd,")
    w("// loose.dtd, frameset.dtd, HTMLlat1.ent, HTMLsymbol.ent, HTMLspecial.ent)")
    w("// and the table design written in the script. Do not edit: regenerate.")
    w("// Shared sets, members checked against the DTD, order of the design:")
    w("// %inline; (plus embed, which HTML 4.01 lacks), %block;, %flow; = block then")
    w("// inline; %coreattrs;, %i18n;, %events; (less onmousemove) and %attrs;.")
    w("// Flags, default children, start-close pairs, end-tag priorities and the")
    w("// name lists at the end come from the design alone.")
    w("")
    w("// Name lists shared by the element rows, NULL-terminated.")
    lists = {}

    def list_ref(names):
        if names is None:
            return "nullptr"
        key = tuple(names)
        if key not in lists:
            ident = "kList%d" % len(lists)
            lists[key] = ident
            body = ", ".join(c_string(n) for n in names)
            w("static const char *%s[] = {%s%snullptr};" % (ident, body, ", " if body else ""))
        return lists[key]

    element_lines = []
    for r in elements:
        f = r["flags"]
        refs = [list_ref(r["children"]),
                list_ref(r["opt"] or None), list_ref(r["depr"] or None),
                list_ref(r["req"] or None)]
        element_lines.append("    // %s: %s" % (r["name"], r["source"]))
        element_lines.append("    {%s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s}," % (
            c_string(r["name"]), *[str(x) for x in f], c_string(r["desc"]), refs[0],
            c_string(r["default"]) if r["default"] else "nullptr", refs[1], refs[2], refs[3]))
    w("")
    w("// The element table: sorted by name in byte order; flags as: start-tag")
    w("// omission, end-tag rule, end-tag saving, empty, deprecated, DTD level, inline.")
    w("const htmlElementInfo kHtmlElements[%d] = {" % len(elements))
    out.extend(element_lines)
    w("};")
    w("")
    w("// Character entities of HTML 4.01 (.ent files) plus apos, by code point.")
    w("const htmlEntityInfo kHtmlEntities[%d] = {" % len(entities))
    for cp, name, desc in entities:
        w("    {%d, %s, %s}," % (cp, c_string(name), c_string(desc)))
    w("};")
    w("")
    w("// Start-close pairs (open element, new tag), sorted by both names.")
    w("const HtmlNamePair kHtmlStartClose[%d] = {" % len(pairs))
    for old, new in pairs:
        w("    {%s, %s}," % (c_string(old), c_string(new)))
    w("};")
    w("")
    w("// End-tag priorities; names not listed have the last row's priority.")
    w("const HtmlEndPriority kHtmlEndPriority[%d] = {" % (len(END_PRIORITIES) + 1))
    for name, prio in END_PRIORITIES:
        w("    {%s, %d}," % (c_string(name), prio))
    w("    {nullptr, %d}," % END_PRIORITY_DEFAULT)
    w("};")
    for ident, names, what in (
            ("kHtmlKeepBlanks", KEEP_BLANKS, "Elements whose blank-only text is kept."),
            ("kHtmlScriptAttrs", SCRIPT_ATTRS, "Event-handler attribute names."),
            ("kHtmlNoContent", NO_CONTENT, "Elements that take no character content directly."),
            ("kHtmlBooleanAttrs", BOOLEAN_ATTRS, "Boolean attribute names (any case).")):
        w("")
        w("// " + what)
        w("const char *const %s[%d] = {" % (ident, len(names)))
        for i in range(0, len(names), 6):
            w("    " + " ".join(c_string(n) + "," for n in names[i:i + 6]))
        w("};")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dtd-dir", default=DEFAULT_DTD_DIR)
    parser.add_argument("--output", default=os.path.join(here, "..", "htmltables", "html_tables.inc"))
    parser.add_argument("--check", metavar="FILE")
    args = parser.parse_args()
    try:
        text = render(args.dtd_dir)
    except (GenError, OSError) as e:
        print("gen_html.py: " + str(e), file=sys.stderr)
        return 2
    if args.check:
        with open(args.check, encoding="utf-8") as f:
            if f.read() != text:
                print("gen_html.py: %s differs from the generated tables" % args.check,
                      file=sys.stderr)
                return 1
        return 0
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
