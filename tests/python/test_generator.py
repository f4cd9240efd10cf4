"""The wrapper generator over its real inputs and over doctored copies of
them: every disagreement between the headers and the data stops the build
with a message naming the culprit, and the table it writes has the design's
order."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
GENERATOR = os.path.join(ROOT, "tools", "gen_python.py")
PYTHON_DIR = os.path.join(ROOT, "python")
INCLUDE_DIR = os.path.join(ROOT, "include", "ostrel2")
GENERATED_DIR = os.environ.get("OSTREL2_PYGEN_DIR")


def data_names(path, keep=lambda words: True):
    out = []
    with open(path) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words and keep(words):
                out.append(words)
    return out


def wrapper_rows():
    return data_names(os.path.join(PYTHON_DIR, "wrappers.txt"))


def pending():
    names = data_names(os.path.join(PYTHON_DIR, "wrappers_pending.txt"))
    return {w[-1] for w in names}


def glue_rows(kind):
    return [w[1:] for w in data_names(os.path.join(PYTHON_DIR, "glue_rows.txt"))
            if w[0] == kind]


def generated_include_dir():
    """Where the build put <ostrel2/version.h>, beside the module's sources."""
    if GENERATED_DIR is None:
        return None
    build = os.path.dirname(os.path.dirname(os.path.dirname(GENERATED_DIR)))
    return os.path.join(build, "generated", "include", "ostrel2")


class Doctored:
    """Copies of the generator's inputs in a scratch folder, to be edited."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="pygen-")
        self.data = os.path.join(self.root, "python")
        self.include = os.path.join(self.root, "include")
        shutil.copytree(PYTHON_DIR, self.data)
        shutil.copytree(INCLUDE_DIR, self.include)
        version = generated_include_dir()
        if version and os.path.exists(os.path.join(version, "version.h")):
            shutil.copy(os.path.join(version, "version.h"), self.include)
        else:
            # The build's version header in a pinch: its template declares the
            # same prototypes.
            shutil.copy(os.path.join(self.include, "version.h.in"),
                        os.path.join(self.include, "version.h"))
        self.out = os.path.join(self.root, "out")

    def edit(self, relative, old, new, count=1):
        path = os.path.join(self.root, relative)
        with open(path) as f:
            text = f.read()
        if old not in text:
            raise AssertionError("%r not in %s" % (old, relative))
        with open(path, "w") as f:
            f.write(text.replace(old, new, count))

    def append(self, relative, text):
        with open(os.path.join(self.root, relative), "a") as f:
            f.write(text)

    def run(self):
        done = subprocess.run(
            [sys.executable, GENERATOR, "--include-dir", self.include, "--data-dir", self.data,
             "--source-dir", self.data, "--out-dir", self.out],
            capture_output=True, text=True, timeout=120)
        return done.returncode, done.stderr

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class GeneratorInputs(unittest.TestCase):
    def setUp(self):
        self.doctored = Doctored()
        self.addCleanup(self.doctored.close)

    def test_the_real_inputs_generate(self):
        rc, err = self.doctored.run()
        self.assertEqual((rc, err), (0, ""))
        names = sorted(os.listdir(self.doctored.out))
        self.assertIn("generated_table.cpp", names)
        self.assertIn("generated_wrappers.h", names)

    def test_each_disagreement_stops_the_build_naming_its_culprit(self):
        # (what is doctored, edits, the message expected on standard error)
        cases = [
            ("a wrapped name missing from the headers",
             [("include/strings.h", "OSTREL2_API int xmlStrlen(", "int xmlStrlen(")],
             "xmlStrlen: not declared in the headers (and not pending)"),
            ("a misspelt name in the data",
             [("python/wrappers.txt", "\nxmlStrlen ", "\nxmlStrlength ")],
             "xmlStrlength: not declared in the headers (and not pending)"),
            ("an attribute result outside the node handles",
             [("python/wrappers.txt", "\nxmlHasProp                                    xmlNodePtr",
               "\nxmlHasProp                                    xmlAttrPtr")],
             "xmlHasProp: declared result 'xmlAttrPtr' does not fit its result group "
             "'xmlAttrPtr' (it comes out as 'xmlNodePtr' handles)"),
            ("a node result in the document group",
             [("python/wrappers.txt", "\nxmlDocGetRootElement                          xmlNodePtr",
               "\nxmlDocGetRootElement                          xmlDocPtr")],
             "xmlDocGetRootElement: declared result 'xmlNodePtr' does not fit its result "
             "group 'xmlDocPtr'"),
            ("an owned string in the borrowed group",
             [("python/wrappers.txt", "\nxmlStrdup                                     str",
               "\nxmlStrdup                                     conststr")],
             "xmlStrdup: declared result 'xmlChar *' does not fit its result group 'conststr'"),
            ("an out-pointer parameter",
             [("include/strings.h", "xmlStrlen(const xmlChar *str)", "xmlStrlen(int *str)")],
             "xmlStrlen: parameter 'str' of type 'int *' cannot be taken from Python"),
            ("a callback parameter",
             [("include/strings.h", "xmlStrlen(const xmlChar *str)",
               "xmlStrlen(xmlFreeFunc str)")],
             "xmlStrlen: parameter 'str' of type 'xmlFreeFunc' cannot be taken from Python"),
            ("a string the library writes, left unsaid",
             [("python/wrappers_overrides.txt", "copy    xmlNormalizeURIPath  path", "")],
             "xmlNormalizeURIPath: parameter 'path' of type 'char *' is written by the library"),
            ("a format that the prototype no longer gives",
             [("include/debug.h", "xmlDebugDumpString(FILE *output, const xmlChar *str)",
               "xmlDebugDumpString(int output, const xmlChar *str)")],
             "xmlDebugDumpString: the prototype gives the format 'iz', the overrides expect 'Oz'"),
            ("a stream parameter the overrides do not list",
             [("include/strings.h", "xmlStrlen(const xmlChar *str)", "xmlStrlen(FILE *str)")],
             "xmlStrlen: parameter 'str' is a stream: the overrides must list the wrapper's "
             "format"),
            ("one wrapper too many",
             [("python/wrappers.txt", "\nxmlStrlen ", "\nxmlStrlen2 int\nxmlStrlen ")],
             "the table has 851 wrappers, its design 850"),
            ("one deprecated method too few",
             [("python/wrappers.txt", "xmlXPathInit                                  none                      deprecated",
               "xmlXPathInit                                  none")],
             "the table has 67 deprecated methods, its design 68"),
            ("a glue row lost",
             [("python/glue_rows.txt", "extra nodeHash\n", "")],
             "the table has 907 rows, its design 908"),
            ("a glue method listed as a wrapper",
             [("python/wrappers.txt", "\nxmlStrlen ", "\nxmlNodeGetNsDefs ")],
             "glue methods are never generated: xmlNodeGetNsDefs"),
            ("a pending name that has arrived",
             [("python/wrappers_pending.txt", None, "xmlStrlen\n")],
             "xmlStrlen is declared in the headers now: take it off the pending list"),
            ("a pending name that is no wrapper",
             [("python/wrappers_pending.txt", None, "xmlNoSuchThing\n")],
             "xmlNoSuchThing is pending but is not a wrapped function"),
            ("a pending glue row that has been written",
             [("python/wrappers_pending.txt", None, "glue nodeHash\n")],
             "glue nodeHash is written now: take it off the pending list"),
            ("an override for a function that is not wrapped",
             [("python/wrappers_overrides.txt", "eat xmlStrcat            cur",
               "eat xmlStrcatX            cur")],
             "xmlStrcatX has overrides but is not a wrapped function"),
        ]
        for what, edits, message in cases:
            with self.subTest(what):
                doctored = Doctored()
                try:
                    for relative, old, new in edits:
                        if old is None:
                            doctored.append(relative, new)
                        else:
                            doctored.edit(relative, old, new)
                    rc, err = doctored.run()
                    self.assertEqual(rc, 1, err)
                    self.assertTrue(err.startswith("gen_python.py: error: "), err)
                    self.assertIn(message, err)
                    self.assertFalse(os.path.exists(os.path.join(doctored.out,
                                                                 "generated_table.cpp")))
                finally:
                    doctored.close()


@unittest.skipIf(GENERATED_DIR is None, "the build's generated sources are not known")
class GeneratedTable(unittest.TestCase):
    """The table the build compiled, read from its generated source."""

    def rows(self):
        with open(os.path.join(GENERATED_DIR, "generated_table.cpp")) as f:
            text = f.read()
        return re.findall(r'^\s*\{"(\w+)", ostrel_(\w+), METH_VARARGS, nullptr\},$', text,
                          flags=re.M)

    def test_order_and_composition(self):
        rows = self.rows()
        skipped = pending()
        wrappers = [w[0] for w in wrapper_rows() if w[0] not in skipped]
        sorted_glue = [r[0] for r in glue_rows("sorted") if r[-1] not in skipped]
        extras = [r[0] for r in glue_rows("extra") if r[-1] not in skipped]
        head = len(wrappers) + len(sorted_glue)
        names = [n for n, _ in rows]
        self.assertEqual(names[:head], sorted(wrappers + sorted_glue, key=str.encode))
        self.assertEqual(names[head:], extras)
        # With the pending methods: 866 sorted rows, xmlNewNode the 241st and
        # the 876th row, 42 extras.
        design = sorted([w[0] for w in wrapper_rows()] + [r[0] for r in glue_rows("sorted")],
                        key=str.encode) + [r[0] for r in glue_rows("extra")]
        self.assertEqual(len(design), 908)
        self.assertEqual([i + 1 for i, n in enumerate(design) if n == "xmlNewNode"], [241, 876])
        self.assertEqual([n for n in design if n not in skipped], names)
        # Pending methods counted as present: the design's figures.
        all_rows = len(wrapper_rows()) + len(glue_rows("sorted")) + len(glue_rows("extra"))
        self.assertEqual(all_rows, 908)
        self.assertEqual(len(rows) + len(skipped), 908)

    def test_functions_under_two_names(self):
        rows = self.rows()
        by_function = {}
        for name, function in rows:
            by_function.setdefault(function, []).append(name)
        shared = {f: n for f, n in by_function.items() if len(n) > 1}
        self.assertEqual(shared, {
            "xmlCreateOutputBuffer": ["xmlCreateOutputBuffer", "outputBufferCreate"],
            "xmlCreateInputBuffer": ["xmlCreateInputBuffer", "inputBufferCreate"],
            "xmlSetEntityLoader": ["xmlSetEntityLoader", "setEntityLoader"],
            "xmlNewNode": ["xmlNewNode", "xmlNewNode"],
        })


if __name__ == "__main__":
    unittest.main()
