#!/usr/bin/env python3
"""Generates the XML character classes from the productions of XML 1.0:

- core/chars_internal.h: the library's one source of character tests. A
  constexpr class table for the 256 code points below 0x100 (which a UTF-8
  scanner indexes by byte), the range groups of the fourth edition's
  Appendix B classes above 0xFF and of Char, and inline predicates for code
  points: the fifth edition's name rules and the fourth edition's.
- core/chars_tables.inc: the exported PubidChar byte table.

Usage: python3 tools/gen_chars.py [--check] [ROOT]
  writes both files under ROOT (default: the checkout holding this script);
  with --check, writes nothing and exits 1 when a file differs from what it
  would write.
"""

import os
import re
import sys

# The productions, as the recommendation writes them.
BASE_CHAR = """
[#x0041-#x005A] | [#x0061-#x007A] | [#x00C0-#x00D6] | [#x00D8-#x00F6] |
[#x00F8-#x00FF] | [#x0100-#x0131] | [#x0134-#x013E] | [#x0141-#x0148] |
[#x014A-#x017E] | [#x0180-#x01C3] | [#x01CD-#x01F0] | [#x01F4-#x01F5] |
[#x01FA-#x0217] | [#x0250-#x02A8] | [#x02BB-#x02C1] | #x0386 | [#x0388-#x038A] |
#x038C | [#x038E-#x03A1] | [#x03A3-#x03CE] | [#x03D0-#x03D6] | #x03DA | #x03DC |
#x03DE | #x03E0 | [#x03E2-#x03F3] | [#x0401-#x040C] | [#x040E-#x044F] |
[#x0451-#x045C] | [#x045E-#x0481] | [#x0490-#x04C4] | [#x04C7-#x04C8] |
[#x04CB-#x04CC] | [#x04D0-#x04EB] | [#x04EE-#x04F5] | [#x04F8-#x04F9] |
[#x0531-#x0556] | #x0559 | [#x0561-#x0586] | [#x05D0-#x05EA] | [#x05F0-#x05F2] |
[#x0621-#x063A] | [#x0641-#x064A] | [#x0671-#x06B7] | [#x06BA-#x06BE] |
[#x06C0-#x06CE] | [#x06D0-#x06D3] | #x06D5 | [#x06E5-#x06E6] | [#x0905-#x0939] |
#x093D | [#x0958-#x0961] | [#x0985-#x098C] | [#x098F-#x0990] | [#x0993-#x09A8] |
[#x09AA-#x09B0] | #x09B2 | [#x09B6-#x09B9] | [#x09DC-#x09DD] | [#x09DF-#x09E1] |
[#x09F0-#x09F1] | [#x0A05-#x0A0A] | [#x0A0F-#x0A10] | [#x0A13-#x0A28] |
[#x0A2A-#x0A30] | [#x0A32-#x0A33] | [#x0A35-#x0A36] | [#x0A38-#x0A39] |
[#x0A59-#x0A5C] | #x0A5E | [#x0A72-#x0A74] | [#x0A85-#x0A8B] | #x0A8D |
[#x0A8F-#x0A91] | [#x0A93-#x0AA8] | [#x0AAA-#x0AB0] | [#x0AB2-#x0AB3] |
[#x0AB5-#x0AB9] | #x0ABD | #x0AE0 | [#x0B05-#x0B0C] | [#x0B0F-#x0B10] |
[#x0B13-#x0B28] | [#x0B2A-#x0B30] | [#x0B32-#x0B33] | [#x0B36-#x0B39] | #x0B3D |
[#x0B5C-#x0B5D] | [#x0B5F-#x0B61] | [#x0B85-#x0B8A] | [#x0B8E-#x0B90] |
[#x0B92-#x0B95] | [#x0B99-#x0B9A] | #x0B9C | [#x0B9E-#x0B9F] | [#x0BA3-#x0BA4] |
[#x0BA8-#x0BAA] | [#x0BAE-#x0BB5] | [#x0BB7-#x0BB9] | [#x0C05-#x0C0C] |
[#x0C0E-#x0C10] | [#x0C12-#x0C28] | [#x0C2A-#x0C33] | [#x0C35-#x0C39] |
[#x0C60-#x0C61] | [#x0C85-#x0C8C] | [#x0C8E-#x0C90] | [#x0C92-#x0CA8] |
[#x0CAA-#x0CB3] | [#x0CB5-#x0CB9] | #x0CDE | [#x0CE0-#x0CE1] | [#x0D05-#x0D0C] |
[#x0D0E-#x0D10] | [#x0D12-#x0D28] | [#x0D2A-#x0D39] | [#x0D60-#x0D61] |
[#x0E01-#x0E2E] | #x0E30 | [#x0E32-#x0E33] | [#x0E40-#x0E45] | [#x0E81-#x0E82] |
#x0E84 | [#x0E87-#x0E88] | #x0E8A | #x0E8D | [#x0E94-#x0E97] | [#x0E99-#x0E9F] |
[#x0EA1-#x0EA3] | #x0EA5 | #x0EA7 | [#x0EAA-#x0EAB] | [#x0EAD-#x0EAE] | #x0EB0 |
[#x0EB2-#x0EB3] | #x0EBD | [#x0EC0-#x0EC4] | [#x0F40-#x0F47] | [#x0F49-#x0F69] |
[#x10A0-#x10C5] | [#x10D0-#x10F6] | #x1100 | [#x1102-#x1103] | [#x1105-#x1107] |
#x1109 | [#x110B-#x110C] | [#x110E-#x1112] | #x113C | #x113E | #x1140 | #x114C |
#x114E | #x1150 | [#x1154-#x1155] | #x1159 | [#x115F-#x1161] | #x1163 | #x1165 |
#x1167 | #x1169 | [#x116D-#x116E] | [#x1172-#x1173] | #x1175 | #x119E | #x11A8 |
#x11AB | [#x11AE-#x11AF] | [#x11B7-#x11B8] | #x11BA | [#x11BC-#x11C2] | #x11EB |
#x11F0 | #x11F9 | [#x1E00-#x1E9B] | [#x1EA0-#x1EF9] | [#x1F00-#x1F15] |
[#x1F18-#x1F1D] | [#x1F20-#x1F45] | [#x1F48-#x1F4D] | [#x1F50-#x1F57] | #x1F59 |
#x1F5B | #x1F5D | [#x1F5F-#x1F7D] | [#x1F80-#x1FB4] | [#x1FB6-#x1FBC] | #x1FBE |
[#x1FC2-#x1FC4] | [#x1FC6-#x1FCC] | [#x1FD0-#x1FD3] | [#x1FD6-#x1FDB] |
[#x1FE0-#x1FEC] | [#x1FF2-#x1FF4] | [#x1FF6-#x1FFC] | #x2126 | [#x212A-#x212B] |
#x212E | [#x2180-#x2182] | [#x3041-#x3094] | [#x30A1-#x30FA] | [#x3105-#x312C] |
[#xAC00-#xD7A3]
"""

IDEOGRAPHIC = "[#x4E00-#x9FA5] | #x3007 | [#x3021-#x3029]"

COMBINING_CHAR = """
[#x0300-#x0345] | [#x0360-#x0361] | [#x0483-#x0486] | [#x0591-#x05A1] |
[#x05A3-#x05B9] | [#x05BB-#x05BD] | #x05BF | [#x05C1-#x05C2] | #x05C4 |
[#x064B-#x0652] | #x0670 | [#x06D6-#x06DC] | [#x06DD-#x06DF] | [#x06E0-#x06E4] |
[#x06E7-#x06E8] | [#x06EA-#x06ED] | [#x0901-#x0903] | #x093C | [#x093E-#x094C] |
#x094D | [#x0951-#x0954] | [#x0962-#x0963] | [#x0981-#x0983] | #x09BC | #x09BE |
#x09BF | [#x09C0-#x09C4] | [#x09C7-#x09C8] | [#x09CB-#x09CD] | #x09D7 |
[#x09E2-#x09E3] | #x0A02 | #x0A3C | #x0A3E | #x0A3F | [#x0A40-#x0A42] |
[#x0A47-#x0A48] | [#x0A4B-#x0A4D] | [#x0A70-#x0A71] | [#x0A81-#x0A83] | #x0ABC |
[#x0ABE-#x0AC5] | [#x0AC7-#x0AC9] | [#x0ACB-#x0ACD] | [#x0B01-#x0B03] | #x0B3C |
[#x0B3E-#x0B43] | [#x0B47-#x0B48] | [#x0B4B-#x0B4D] | [#x0B56-#x0B57] |
[#x0B82-#x0B83] | [#x0BBE-#x0BC2] | [#x0BC6-#x0BC8] | [#x0BCA-#x0BCD] | #x0BD7 |
[#x0C01-#x0C03] | [#x0C3E-#x0C44] | [#x0C46-#x0C48] | [#x0C4A-#x0C4D] |
[#x0C55-#x0C56] | [#x0C82-#x0C83] | [#x0CBE-#x0CC4] | [#x0CC6-#x0CC8] |
[#x0CCA-#x0CCD] | [#x0CD5-#x0CD6] | [#x0D02-#x0D03] | [#x0D3E-#x0D43] |
[#x0D46-#x0D48] | [#x0D4A-#x0D4D] | #x0D57 | #x0E31 | [#x0E34-#x0E3A] |
[#x0E47-#x0E4E] | #x0EB1 | [#x0EB4-#x0EB9] | [#x0EBB-#x0EBC] | [#x0EC8-#x0ECD] |
[#x0F18-#x0F19] | #x0F35 | #x0F37 | #x0F39 | #x0F3E | #x0F3F | [#x0F71-#x0F84] |
[#x0F86-#x0F8B] | [#x0F90-#x0F95] | #x0F97 | [#x0F99-#x0FAD] | [#x0FB1-#x0FB7] |
#x0FB9 | [#x20D0-#x20DC] | #x20E1 | [#x302A-#x302F] | #x3099 | #x309A
"""

DIGIT = """
[#x0030-#x0039] | [#x0660-#x0669] | [#x06F0-#x06F9] | [#x0966-#x096F] |
[#x09E6-#x09EF] | [#x0A66-#x0A6F] | [#x0AE6-#x0AEF] | [#x0B66-#x0B6F] |
[#x0BE7-#x0BEF] | [#x0C66-#x0C6F] | [#x0CE6-#x0CEF] | [#x0D66-#x0D6F] |
[#x0E50-#x0E59] | [#x0ED0-#x0ED9] | [#x0F20-#x0F29]
"""

EXTENDER = """
#x00B7 | #x02D0 | #x02D1 | #x0387 | #x0640 | #x0E46 | #x0EC6 | #x3005 |
[#x3031-#x3035] | [#x309D-#x309E] | [#x30FC-#x30FE]
"""

# Production [2] above 0xFF.
CHAR = "[#x0100-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF]"

# Production [13], one byte each.
PUBID_PUNCT = "-'()+,./:=?;!*#@$_%"


def parse(production):
    """The alternatives of a production as sorted (low, high) pairs, kept as
    written (adjacent alternatives are not merged)."""
    ranges = []
    for alt in production.split("|"):
        alt = alt.strip()
        m = re.fullmatch(r"\[#x([0-9A-F]+)-#x([0-9A-F]+)\]", alt)
        if m:
            ranges.append((int(m.group(1), 16), int(m.group(2), 16)))
            continue
        m = re.fullmatch(r"#x([0-9A-F]+)", alt)
        if not m:
            sys.exit("cannot read alternative %r" % alt)
        v = int(m.group(1), 16)
        ranges.append((v, v))
    ranges.sort()
    for (_, high), (low, _) in zip(ranges, ranges[1:]):
        if low <= high:
            sys.exit("overlapping ranges near %04X" % low)
    return ranges


def above_ff(ranges):
    return [(lo, hi) for lo, hi in ranges if lo > 0xFF]


# (C name, ranges, expected 16-bit count, expected 32-bit count, first, last)
GROUPS = [
    ("BaseChar", above_ff(parse(BASE_CHAR)), 197, 0, (0x0100, 0x0131), (0xAC00, 0xD7A3)),
    ("Char", parse(CHAR), 2, 1, (0x0100, 0xD7FF), (0x10000, 0x10FFFF)),
    ("Combining", above_ff(parse(COMBINING_CHAR)), 95, 0, (0x0300, 0x0345), (0x309A, 0x309A)),
    ("Digit", above_ff(parse(DIGIT)), 14, 0, (0x0660, 0x0669), (0x0F20, 0x0F29)),
    ("Extender", above_ff(parse(EXTENDER)), 10, 0, (0x02D0, 0x02D0), (0x30FC, 0x30FE)),
    ("Ideographic", parse(IDEOGRAPHIC), 3, 0, (0x3007, 0x3007), (0x4E00, 0x9FA5)),
]


# Fifth edition, productions [4] and [4a].
NAME_START_5 = """
":" | [A-Z] | "_" | [a-z] | [#xC0-#xD6] | [#xD8-#xF6] | [#xF8-#x2FF] |
[#x370-#x37D] | [#x37F-#x1FFF] | [#x200C-#x200D] | [#x2070-#x218F] |
[#x2C00-#x2FEF] | [#x3001-#xD7FF] | [#xF900-#xFDCF] | [#xFDF0-#xFFFD] |
[#x10000-#xEFFFF]
"""
NAME_CHAR_5_EXTRA = """
"-" | "." | [0-9] | #xB7 | [#x0300-#x036F] | [#x203F-#x2040]
"""


def parse5(production):
    """Ranges of a fifth-edition production, which also writes characters in
    quotes and ASCII ranges as [A-Z]."""
    ranges = []
    for alt in production.split("|"):
        alt = alt.strip()
        m = re.fullmatch(r'"(.)"', alt)
        if m:
            ranges.append((ord(m.group(1)), ord(m.group(1))))
            continue
        m = re.fullmatch(r"\[([0-9A-Za-z])-([0-9A-Za-z])\]", alt)
        if m:
            ranges.append((ord(m.group(1)), ord(m.group(2))))
            continue
        m = re.fullmatch(r"\[#x([0-9A-F]+)-#x([0-9A-F]+)\]", alt)
        if m:
            ranges.append((int(m.group(1), 16), int(m.group(2), 16)))
            continue
        m = re.fullmatch(r"#x([0-9A-F]+)", alt)
        if not m:
            sys.exit("cannot read alternative %r" % alt)
        ranges.append((int(m.group(1), 16), int(m.group(1), 16)))
    return sorted(ranges)


def member(ranges, c):
    return any(lo <= c <= hi for lo, hi in ranges)


# Bits of the class table, in the order they are declared.
BITS = [
    ("kChar", "Char, production [2]"),
    ("kBlank", "S, production [3]: space, tab, line feed, carriage return"),
    ("kNameStart", "NameStartChar of the fifth edition"),
    ("kNameChar", "NameChar of the fifth edition"),
    ("kLetter", "Letter of the fourth edition: BaseChar or Ideographic"),
    ("kOldNameStart", "Letter, '_' or ':' (fourth edition)"),
    ("kOldNameChar", "NameChar of the fourth edition"),
    ("kPubid", "PubidChar, production [13]"),
    ("kDigit", "an ASCII digit"),
    ("kHexDigit", "an ASCII hexadecimal digit"),
    ("kMarkup", "a delimiter that starts or ends markup or a literal: < > & ; % \" ' [ ] ="),
    ("kLineEnd", "line feed or carriage return"),
    ("kNonAscii", "0x80 and above: a UTF-8 scanner decodes the sequence first"),
]


# Bits of kScanClass: the XML grammar's scanners take one lookup a byte and
# stay on their fast loops while the bit holds.
SCAN_BITS = [
    ("kScanNameStart", "ASCII letter, '_' and ':'"),
    ("kScanNameChar", "ASCII letter, digit, '_', ':', '-', '.'"),
    ("kScanCharData", "tab and 0x20-0x7F but '&', '<', ']'"),
    ("kScanBlank", "space, tab, line feed, carriage return"),
    ("kScanAttrFast", "0x20-0x7F but '&' and '<'"),
    ("kScanCommentFast", "tab and 0x20-0x7F but '-'"),
    ("kScanPubid", "the public-identifier characters"),
    ("kScanAttrFastApos", "kScanAttrFast but the apostrophe"),
    ("kScanAttrFastQuot", "kScanAttrFast but the quotation mark"),
]


def scan_classes(c):
    letter = ord("a") <= c <= ord("z") or ord("A") <= c <= ord("Z")
    digit = ord("0") <= c <= ord("9")
    text = 0x20 <= c <= 0x7F
    ch = chr(c)
    bits = {
        "kScanNameStart": letter or ch in "_:",
        "kScanNameChar": letter or digit or ch in "_:-.",
        "kScanCharData": c == 0x09 or (text and ch not in "&<]"),
        "kScanBlank": c in (0x20, 0x09, 0x0A, 0x0D),
        "kScanAttrFast": text and ch not in "&<",
        "kScanCommentFast": c == 0x09 or (text and ch != "-"),
        "kScanPubid": c in pubid_bytes(),
        "kScanAttrFastApos": text and ch not in "&<'",
        "kScanAttrFastQuot": text and ch not in "&<\"",
    }
    return [name for name, _ in SCAN_BITS if bits[name]]


def classes(c, groups):
    base = member(groups["BaseChar"], c) or (c < 0x100 and latin1_base(c))
    ideo = member(groups["Ideographic"], c)
    letter = base or ideo
    digit4 = member(groups["Digit"], c) or ord("0") <= c <= ord("9")
    extender = member(groups["Extender"], c) or c == 0xB7
    combining = member(groups["Combining"], c)
    start5 = member(parse5(NAME_START_5), c)
    char5 = start5 or member(parse5(NAME_CHAR_5_EXTRA), c)
    bits = {
        "kChar": c in (0x9, 0xA, 0xD) or 0x20 <= c,
        "kBlank": c in (0x20, 0x9, 0xA, 0xD),
        "kNameStart": start5,
        "kNameChar": char5,
        "kLetter": letter,
        "kOldNameStart": letter or c in (ord("_"), ord(":")),
        "kOldNameChar": letter or digit4 or combining or extender or chr(c) in ".-_:",
        "kPubid": c in pubid_bytes(),
        "kDigit": ord("0") <= c <= ord("9"),
        "kHexDigit": chr(c) in "0123456789abcdefABCDEF",
        "kMarkup": chr(c) in "<>&;%\"'[]=",
        "kLineEnd": c in (0xA, 0xD),
        "kNonAscii": c >= 0x80,
    }
    return [name for name, _ in BITS if bits[name]]


def latin1_base(c):
    return (0x41 <= c <= 0x5A or 0x61 <= c <= 0x7A or 0xC0 <= c <= 0xD6 or
            0xD8 <= c <= 0xF6 or 0xF8 <= c <= 0xFF)


def pubid_bytes():
    ones = {0x20, 0x0D, 0x0A}
    ones.update(range(ord("a"), ord("z") + 1))
    ones.update(range(ord("A"), ord("Z") + 1))
    ones.update(range(ord("0"), ord("9") + 1))
    ones.update(ord(c) for c in PUBID_PUNCT)
    if len(ones) != 84:
        sys.exit("PubidChar has %d bytes, expected 84" % len(ones))
    return ones


def pubid_table():
    ones = pubid_bytes()
    return [1 if b in ones else 0 for b in range(256)]


def emit_ranges(out, ranges, per_line):
    for i in range(0, len(ranges), per_line):
        out.append("    " + " ".join("{0x%x, 0x%x}," % r for r in ranges[i:i + per_line]))


def checked_groups():
    groups = {}
    for name, ranges, n16, n32, first, last in GROUPS:
        short = [r for r in ranges if r[1] <= 0xFFFF]
        long_ = [r for r in ranges if r[0] > 0xFFFF]
        if len(short) + len(long_) != len(ranges):
            sys.exit("%s: a range straddles 0xFFFF" % name)
        if (len(short), len(long_)) != (n16, n32):
            sys.exit("%s: %d/%d ranges, expected %d/%d" % (name, len(short), len(long_), n16, n32))
        if ranges[0] != first or ranges[-1] != last:
            sys.exit("%s: ends %r %r" % (name, ranges[0], ranges[-1]))
        groups[name] = ranges
    return groups


def ranges_cpp(out, test_name, ranges, doc):
    """A constexpr test over sorted ranges, written as comparisons."""
    out.append("// %s" % doc)
    out.append("constexpr bool %s(std::uint32_t c) noexcept {" % test_name)
    conds = []
    for lo, hi in ranges:
        conds.append("(c >= 0x%X && c <= 0x%X)" % (lo, hi) if lo != hi else "c == 0x%X" % lo)
    out.append("    return " + " ||\n           ".join(conds) + ";")
    out.append("}")
    out.append("")


def internal_header(groups):
    out = [
        "// Generated by tools/gen_chars.py; do not edit.",
        "// Regenerate: python3 tools/gen_chars.py (tests check that it reproduces this file).",
        "//",
        "// The library's one source of XML character tests, for every scanner: a",
        "// class table for the code points below 0x100 and inline predicates for",
        "// any code point. Two rule sets name characters, and the parser picks one",
        "// by option:",
        "//   isNameStart / isNameChar       the fifth edition of XML 1.0, the default;",
        "//   isOldNameStart / isOldNameChar the fourth edition's Appendix B classes,",
        "//                                  for documents parsed under the old-1.0",
        "//                                  option (NameRules::Fourth).",
        "// The exported predicates of <ostrel2/chars.h> and their range groups use",
        "// the data below. kScanClass holds the byte classes of the XML grammar's",
        "// scanners; core/utf8_internal.h, included at the end, the one UTF-8",
        "// decoder and encoder.",
        "#ifndef OSTREL2_CORE_CHARS_INTERNAL_H",
        "#define OSTREL2_CORE_CHARS_INTERNAL_H",
        "",
        "#include <cstdint>",
        "",
        "#include <ostrel2/chars.h>",
        "",
        "namespace ostrel2::chars {",
        "",
        "// Bits of kClass.",
    ]
    for i, (name, doc) in enumerate(BITS):
        out.append("// %s" % doc)
        out.append("inline constexpr std::uint16_t %s = 1u << %d;" % (name, i))
    out += [
        "",
        "// The classes of each code point below 0x100. Indexed by a byte of UTF-8",
        "// text, entries below 0x80 describe that character; a byte with kNonAscii",
        "// starts or continues a longer sequence, which is decoded and asked of the",
        "// predicates below instead.",
        "inline constexpr std::uint16_t kClass[256] = {",
    ]
    for c in range(256):
        names = classes(c, groups)
        label = ("'%s'" % chr(c).replace("\\", "\\\\").replace("'", "\\'")
                 if 0x20 <= c < 0x7F else "0x%02X" % c)
        out.append("    /* %s */ %s," % (label, " | ".join(names) if names else "0"))
    out += [
        "};",
        "",
        "constexpr bool hasClass(std::uint32_t c, std::uint16_t bits) noexcept {",
        "    return c < 0x100 && (kClass[c] & bits) != 0;",
        "}",
        "",
        "// Bits of kScanClass.",
    ]
    for i, (name, doc) in enumerate(SCAN_BITS):
        out.append("// %s" % doc)
        out.append("inline constexpr std::uint16_t %s = 1u << %d;" % (name, i))
    out += [
        "",
        "// The scanner classes of each byte of UTF-8 text: every byte from 0x80",
        "// has none, so a scanner leaves its fast loop there and decodes.",
        "inline constexpr std::uint16_t kScanClass[256] = {",
    ]
    for c in range(256):
        names = scan_classes(c)
        label = ("'%s'" % chr(c).replace("\\", "\\\\").replace("'", "\\'")
                 if 0x20 <= c < 0x7F else "0x%02X" % c)
        out.append("    /* %s */ %s," % (label, " | ".join(names) if names else "0"))
    out += [
        "};",
        "",
        "// Range groups of the fourth edition's classes above 0xFF (all of Char).",
        "namespace tables {",
        "",
    ]
    for name, ranges, *_ in GROUPS:
        short = [r for r in ranges if r[1] <= 0xFFFF]
        long_ = [r for r in ranges if r[0] > 0xFFFF]
        out.append("inline constexpr xmlCodeSRange k%sShort[] = {" % name)
        emit_ranges(out, short, 4)
        out.append("};")
        if long_:
            out.append("inline constexpr xmlCodeLRange k%sLong[] = {" % name)
            emit_ranges(out, long_, 2)
            out.append("};")
        out.append("inline constexpr int k%sShortCount = %d;" % (name, len(short)))
        out.append("inline constexpr int k%sLongCount = %d;" % (name, len(long_)))
        out.append("")
    out += [
        "}  // namespace tables",
        "",
        "// Binary search of sorted, non-overlapping ranges.",
        "template <class Range>",
        "constexpr bool inRanges(const Range *ranges, int count, std::uint32_t c) noexcept {",
        "    int low = 0, high = count - 1;",
        "    while (low <= high) {",
        "        const int mid = low + (high - low) / 2;",
        "        if (c < ranges[mid].low)",
        "            high = mid - 1;",
        "        else if (c <= ranges[mid].high)",
        "            return true;",
        "        else",
        "            low = mid + 1;",
        "    }",
        "    return false;",
        "}",
        "",
        "// A class above 0xFF given by 16-bit ranges only.",
        "template <int N>",
        "constexpr bool inShortRanges(const xmlCodeSRange (&ranges)[N], std::uint32_t c) noexcept {",
        "    return c <= 0xFFFF && inRanges(ranges, N, c);",
        "}",
        "",
        "// Char, production [2].",
        "constexpr bool isXmlChar(std::uint32_t c) noexcept {",
        "    if (c < 0x100) return (kClass[c] & kChar) != 0;",
        "    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);",
        "}",
        "",
        "constexpr bool isBlank(std::uint32_t c) noexcept { return hasClass(c, kBlank); }",
        "constexpr bool isPubidChar(std::uint32_t c) noexcept { return hasClass(c, kPubid); }",
        "",
        "// The fourth edition's classes (Appendix B).",
        "constexpr bool isBaseChar(std::uint32_t c) noexcept {",
        "    if (c < 0x100) return (kClass[c] & kLetter) != 0;",
        "    return inShortRanges(tables::kBaseCharShort, c);",
        "}",
        "constexpr bool isIdeographic(std::uint32_t c) noexcept {",
        "    return (c >= 0x4E00 && c <= 0x9FA5) || c == 0x3007 || (c >= 0x3021 && c <= 0x3029);",
        "}",
        "constexpr bool isCombining(std::uint32_t c) noexcept {",
        "    return c >= 0x100 && inShortRanges(tables::kCombiningShort, c);",
        "}",
        "constexpr bool isDigit(std::uint32_t c) noexcept {",
        "    if (c < 0x100) return (kClass[c] & kDigit) != 0;",
        "    return inShortRanges(tables::kDigitShort, c);",
        "}",
        "constexpr bool isExtender(std::uint32_t c) noexcept {",
        "    if (c < 0x100) return c == 0xB7;",
        "    return inShortRanges(tables::kExtenderShort, c);",
        "}",
        "",
    ]
    above = [(max(lo, 0x100), hi) for lo, hi in parse5(NAME_START_5) if hi > 0xFF]
    ranges_cpp(out, "nameStartAboveFF", above, "NameStartChar above 0xFF (fifth edition).")
    out += [
        "// NameStartChar of the fifth edition: the default name rules.",
        "constexpr bool isNameStart(std::uint32_t c) noexcept {",
        "    if (c < 0x100) return (kClass[c] & kNameStart) != 0;",
        "    return nameStartAboveFF(c);",
        "}",
        "",
        "// NameChar of the fifth edition.",
        "constexpr bool isNameChar(std::uint32_t c) noexcept {",
        "    if (c < 0x100) return (kClass[c] & kNameChar) != 0;",
        "    return nameStartAboveFF(c) || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;",
        "}",
        "",
        "// Letter, '_' or ':' of the fourth edition: the old-1.0 option's rules.",
        "constexpr bool isOldNameStart(std::uint32_t c) noexcept {",
        "    if (c < 0x100) return (kClass[c] & kOldNameStart) != 0;",
        "    return isBaseChar(c) || isIdeographic(c);",
        "}",
        "",
        "// NameChar of the fourth edition.",
        "constexpr bool isOldNameChar(std::uint32_t c) noexcept {",
        "    if (c < 0x100) return (kClass[c] & kOldNameChar) != 0;",
        "    return isBaseChar(c) || isIdeographic(c) || isDigit(c) || isCombining(c) ||",
        "           isExtender(c);",
        "}",
        "",
        "// Which edition's name rules a scanner follows.",
        "enum class NameRules { Fifth, Fourth };",
        "",
        "template <NameRules R>",
        "constexpr bool isNameStartBy(std::uint32_t c) noexcept {",
        "    if constexpr (R == NameRules::Fifth)",
        "        return isNameStart(c);",
        "    else",
        "        return isOldNameStart(c);",
        "}",
        "",
        "template <NameRules R>",
        "constexpr bool isNameCharBy(std::uint32_t c) noexcept {",
        "    if constexpr (R == NameRules::Fifth)",
        "        return isNameChar(c);",
        "    else",
        "        return isOldNameChar(c);",
        "}",
        "",
        "}  // namespace ostrel2::chars",
        "",
        "// The UTF-8 decoder and encoder, written by hand; its XML Char policy",
        "// uses isXmlChar above.",
        "#include \"core/utf8_internal.h\"",
        "",
        "#endif  // OSTREL2_CORE_CHARS_INTERNAL_H",
        "",
    ]
    return "\n".join(out)


def tables_inc():
    out = [
        "// Generated by tools/gen_chars.py; do not edit.",
        "// Regenerate: python3 tools/gen_chars.py (tests check that it reproduces this file).",
        "// Included once, at file scope, by core/chars.cpp: the exported data that",
        "// must be defined in one place.",
        "",
        "// PubidChar, production [13].",
        'extern "C" const unsigned char xmlIsPubidChar_tab[256] = {',
    ]
    tab = pubid_table()
    for i in range(0, 256, 16):
        out.append("    " + " ".join("%d," % v for v in tab[i:i + 16]))
    out.append("};")
    return "\n".join(out) + "\n"


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    groups = checked_groups()
    files = {
        os.path.join(root, "core", "chars_internal.h"): internal_header(groups),
        os.path.join(root, "core", "chars_tables.inc"): tables_inc(),
    }
    stale = []
    for path, text in files.items():
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(path)
            except OSError:
                stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    for path in stale:
        print("out of date: %s" % path)
    sys.exit(1 if stale else 0)


if __name__ == "__main__":
    main()
