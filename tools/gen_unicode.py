#!/usr/bin/env python3
"""Generate regexp/unicode_tables.inc, the general-category range tables.

The category predicates follow the Unicode 4.0.1 character data. That exact
file is not at hand, so the assignments are rebuilt from three sources that
are (see tools/README-unicode.md):

  * the Unicode 4.1.0 general categories of the npm package
    @unicode/unicode-4.1.0 (its General_Category/<Name>/ranges.mjs files);
  * DerivedAge.txt and UnicodeData.txt of a recent Unicode version
    (Debian's unicode-data package, /usr/share/unicode/);
  * the Unicode 3.2 tables of Python's unicodedata.ucd_3_2_0, as a check.

Rule: a code point belongs to the 4.0.1 data when its age is 4.0 or less; its
category is its 4.1.0 category, except for the few code points whose category
changed between 4.0.1 and 4.1.0 (CHANGED_IN_4_1 below). Where the data file
describes a run only by its <..., First> and <..., Last> entries, every code
point of the run that 4.0 assigned belongs to it: the pair stands for the
whole run. Code points in no category are unassigned (Cn).

Usage:
  gen_unicode.py --npm DIR [--ucd DIR] [--output FILE]
"""

import argparse
import os
import re
import sys
import unicodedata

B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'
B64DEC = {c: i for i, c in enumerate(B64)}

# Two-letter categories and the directory names the npm package uses.
CATEGORIES = {
    'Lu': 'Uppercase_Letter', 'Ll': 'Lowercase_Letter',
    'Lt': 'Titlecase_Letter', 'Lm': 'Modifier_Letter',
    'Lo': 'Other_Letter',
    'Mn': 'Nonspacing_Mark', 'Mc': 'Spacing_Mark', 'Me': 'Enclosing_Mark',
    'Nd': 'Decimal_Number', 'Nl': 'Letter_Number', 'No': 'Other_Number',
    'Pc': 'Connector_Punctuation', 'Pd': 'Dash_Punctuation',
    'Ps': 'Open_Punctuation', 'Pe': 'Close_Punctuation',
    'Pi': 'Initial_Punctuation', 'Pf': 'Final_Punctuation',
    'Po': 'Other_Punctuation',
    'Sm': 'Math_Symbol', 'Sc': 'Currency_Symbol', 'Sk': 'Modifier_Symbol',
    'So': 'Other_Symbol',
    'Zs': 'Space_Separator', 'Zl': 'Line_Separator',
    'Zp': 'Paragraph_Separator',
    'Cc': 'Control', 'Cf': 'Format', 'Cs': 'Surrogate', 'Co': 'Private_Use',
}

# Categories that Unicode 4.1.0 changed for code points that 4.0.1 already
# had, with their 4.0.1 values.
CHANGED_IN_4_1 = {
    **{cp: 'Nd' for cp in range(0x1369, 0x1372)},  # Ethiopic digits, now No
    0x30FB: 'Pc',  # KATAKANA MIDDLE DOT, now Po
    0xFF65: 'Pc',  # HALFWIDTH KATAKANA MIDDLE DOT, now Po
    0xA015: 'Lo',  # YI SYLLABLE WU, now Lm
}

# Categories that changed between Unicode 3.2 and 4.0.1. The generator
# refuses to write a table whose differences from the 3.2 data are not
# exactly these, so a wrong input shows up at once.
CHANGED_SINCE_3_2 = {
    0x00AD: ('Pd', 'Cf'),
    0x02B9: ('Sk', 'Lm'), 0x02BA: ('Sk', 'Lm'),
    **{cp: ('Sk', 'Lm') for cp in range(0x02C6, 0x02D0)},
    0x17B4: ('Mc', 'Cf'), 0x17B5: ('Mc', 'Cf'),
    0x180E: ('Cf', 'Zs'),
    0x200B: ('Zs', 'Cf'),
}

# Two-letter categories by their number in the generated tables; 0 is Cn,
# a code point that the data does not assign. The order is the library's
# (regexp/unicode.cpp builds its category masks from it).
CATEGORY_IDS = ['Cn', 'Lu', 'Ll', 'Lt', 'Lm', 'Lo', 'Mn', 'Mc', 'Me', 'Nd',
                'Nl', 'No', 'Pc', 'Pd', 'Ps', 'Pe', 'Pi', 'Pf', 'Po', 'Zs',
                'Zl', 'Zp', 'Sm', 'Sc', 'Sk', 'So', 'Cc', 'Cf', 'Co', 'Cs']


def decode_deltas(text):
    out = []
    i = 0
    while i < len(text):
        x = B64DEC[text[i]]
        i += 1
        kind = x & 56
        if kind in (32, 40):
            x = ((x & 15) << 6) | B64DEC[text[i]]
            i += 1
        elif kind == 48:
            x = ((x & 7) << 12) | (B64DEC[text[i]] << 6) | B64DEC[text[i + 1]]
            i += 2
        elif kind == 56:
            x = (((x & 7) << 18) | (B64DEC[text[i]] << 12)
                 | (B64DEC[text[i + 1]] << 6) | B64DEC[text[i + 2]])
            i += 3
        out.append(x)
    return out


def npm_ranges(npm_dir, name):
    """Inclusive (first, last) ranges of one category of the npm package."""
    path = os.path.join(npm_dir, 'General_Category', name, 'ranges.mjs')
    with open(path, encoding='utf-8') as f:
        m = re.search(r"decodeRanges\('([^']*)'\)", f.read())
    if not m:
        sys.exit(f'{path}: no encoded ranges found')
    deltas = decode_deltas(m.group(1))
    ranges = []
    end = -1  # exclusive end of the previous range, minus one
    for i in range(1, len(deltas), 2):
        begin = end + 1 + deltas[i - 1]
        end = begin + 1 + deltas[i]
        ranges.append((begin, end - 1))
    return ranges


def derived_age_version(ucd_dir):
    with open(os.path.join(ucd_dir, 'DerivedAge.txt'), encoding='utf-8') as f:
        m = re.match(r'# DerivedAge-([0-9.]+)\.txt', f.readline())
    return m.group(1) if m else 'unknown version'


def read_ages(ucd_dir):
    ages = {}
    with open(os.path.join(ucd_dir, 'DerivedAge.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.split('#')[0].strip()
            if not line:
                continue
            cps, version = (x.strip() for x in line.split(';'))
            first, _, last = cps.partition('..')
            age = tuple(int(x) for x in version.split('.'))
            for cp in range(int(first, 16), int(last or first, 16) + 1):
                ages[cp] = age
    return ages


def read_runs(ucd_dir):
    """(first, last) of the runs that UnicodeData.txt gives by end points."""
    runs = []
    first = None
    with open(os.path.join(ucd_dir, 'UnicodeData.txt'), encoding='utf-8') as f:
        for line in f:
            fields = line.split(';')
            if fields[1].endswith(', First>'):
                first = int(fields[0], 16)
            elif fields[1].endswith(', Last>'):
                runs.append((first, int(fields[0], 16)))
    return runs


def build_categories(npm_dir, ucd_dir):
    ages = read_ages(ucd_dir)
    old = lambda cp: ages.get(cp, (99,)) <= (4, 0)
    cats = {}
    for short, name in CATEGORIES.items():
        for first, last in npm_ranges(npm_dir, name):
            for cp in range(first, last + 1):
                if old(cp):
                    cats[cp] = short
    for cp, cat in CHANGED_IN_4_1.items():
        cats[cp] = cat
    # A run given by its end points is whole: every code point of it that
    # 4.0 assigned has the run's category, with no gap.
    for first, last in read_runs(ucd_dir):
        members = [cp for cp in range(first, last + 1) if cp in cats]
        if not members:
            continue
        if members[0] != first:
            sys.exit(f'run {first:04X}..{last:04X} starts after 4.0')
        if len(members) != members[-1] - first + 1:
            sys.exit(f'run {first:04X}..{last:04X} has a gap')
        if len({cats[cp] for cp in members}) != 1:
            sys.exit(f'run {first:04X}..{last:04X} mixes categories')
    return cats


def check_against_3_2(cats):
    ucd32 = unicodedata.ucd_3_2_0
    seen = {}
    for cp, cat in cats.items():
        old = ucd32.category(chr(cp))
        if old != 'Cn' and old != cat:
            seen[cp] = (old, cat)
    if seen != CHANGED_SINCE_3_2:
        extra = sorted(set(seen.items()) ^ set(CHANGED_SINCE_3_2.items()))
        sys.exit('unexpected differences from Unicode 3.2: '
                 + ', '.join(f'{cp:04X} {a}->{b}' for cp, (a, b) in extra))


def emit_rows(lines, items, per_row):
    for i in range(0, len(items), per_row):
        lines.append('    ' + ', '.join(items[i:i + per_row]) + ',')


def render(cats, age_version):
    ids = {name: i for i, name in enumerate(CATEGORY_IDS)}
    lines = [
        '// Generated by tools/gen_unicode.py; do not edit by hand.',
        '//',
        '// General categories after the Unicode 4.0.1 character data: the',
        '// Unicode 4.1.0 categories (npm @unicode/unicode-4.1.0) of the code',
        '// points whose age is 4.0 or less (DerivedAge of Unicode',
        f'// {age_version}), with the 4.0.1 values of the code points that 4.1.0',
        '// re-categorised (1369-1371 Nd, 30FB and FF65 Pc, A015 Lo), checked',
        '// against the Unicode 3.2 tables of Python\'s unicodedata. Runs that',
        '// the data file gives by their First/Last entries are whole.',
        '//',
        '// A category number per code point (kCategoryNames order; 0 is Cn,',
        '// unassigned): the basic plane as a two-level table, 256 blocks of',
        '// 256 code points, identical blocks shared; the other planes as',
        '// sorted maximal ranges of one category each.',
        '//',
        '// Included by regexp/unicode.cpp inside namespace ostrel2.',
        '',
        'constexpr const char *kCategoryNames[] = {',
    ]
    emit_rows(lines, [f'"{n}"' for n in CATEGORY_IDS], 10)
    lines.append('};')
    lines.append('')
    blocks, index = [], []
    for hi in range(256):
        block = tuple(ids[cats.get((hi << 8) | lo, 'Cn')] for lo in range(256))
        if block not in blocks:
            blocks.append(block)
        index.append(blocks.index(block))
    lines.append('constexpr std::uint8_t kBmpBlockOf[256] = {')
    emit_rows(lines, [str(i) for i in index], 16)
    lines.append('};')
    lines.append('')
    lines.append(f'constexpr std::uint8_t kBmpCategory[{len(blocks)}][256] = {{')
    for n, block in enumerate(blocks):
        lines.append(f'    {{  // block {n}')
        emit_rows(lines, [str(v) for v in block], 16)
        lines.append('    },')
    lines.append('};')
    lines.append('')
    wide = []
    for cp in sorted(cp for cp in cats if cp > 0xFFFF):
        cid = ids[cats[cp]]
        if wide and wide[-1][1] == cp - 1 and wide[-1][2] == cid:
            wide[-1][1] = cp
        else:
            wide.append([cp, cp, cid])
    lines.append('constexpr UcsCategoryRange kWideCategories[] = {')
    emit_rows(lines, [f'{{0x{a:05X}, 0x{b:05X}, {c}}}' for a, b, c in wide], 3)
    lines.append('};')
    lines.append('')
    print(f'{len(blocks)} distinct blocks, {len(wide)} wide ranges',
          file=sys.stderr)
    return '\n'.join(lines)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--npm', required=True,
                    help='directory of the @unicode/unicode-4.1.0 package')
    ap.add_argument('--ucd', default='/usr/share/unicode',
                    help='directory holding DerivedAge.txt and UnicodeData.txt')
    ap.add_argument('--output',
                    default=os.path.join(here, '..', 'regexp',
                                         'unicode_tables.inc'))
    args = ap.parse_args()
    cats = build_categories(args.npm, args.ucd)
    check_against_3_2(cats)
    text = render(cats, derived_age_version(args.ucd))
    with open(args.output, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
