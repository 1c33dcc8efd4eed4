#!/usr/bin/env python3
"""The include table's checker on trees of its own: fixtures/obeys keeps every rule of its
table (with calls and includes hidden in comments, strings and declarations), fixtures/breaks
breaks each one (with calls placed where a careless scan would take them for a comment or a
string), and copies of obeys with their table changed show the table's own faults."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_layers.py")
FIXTURES = os.path.join(HERE, "fixtures")

CALLS_ONLY_IN = "only src/platform/, harness/ may call the system on files"
QT_ONLY_IN = "only src/vcl/gui/ may"


def run_checker(root):
    done = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True,
                          timeout=60)
    problems = [line for line in done.stdout.splitlines() if not line.startswith("note: ")]
    notes = [line for line in done.stdout.splitlines() if line.startswith("note: ")]
    return done.returncode, problems, notes, done.stderr


class FixtureTrees(unittest.TestCase):
    def test_a_tree_that_obeys_passes(self):
        status, problems, notes, stderr = run_checker(os.path.join(FIXTURES, "obeys"))
        self.assertEqual(problems, [])
        self.assertEqual(status, 0, stderr)
        # Its include that the table allows for now passes, and is counted.
        self.assertEqual(notes,
                         ["note: src/vcl/core/ includes legacy, allowed for now: 1 includes"])

    def test_a_tree_that_breaks_each_rule_fails_naming_file_line_and_rule(self):
        expected = [
            # Calls after a string holding "//", a character literal '"', an escaped quote, a
            # raw string over two lines, digit separators, a block comment; after "return".
            f"src/text/Calls.cpp:12: unlink() called in src/text/; {CALLS_ONLY_IN}",
            f"src/text/Calls.cpp:13: stat() called in src/text/; {CALLS_ONLY_IN}",
            f"src/text/Calls.cpp:14: rename() called in src/text/; {CALLS_ONLY_IN}",
            f"src/text/Calls.cpp:16: fsync() called in src/text/; {CALLS_ONLY_IN}",
            f"src/text/Calls.cpp:17: realpath() called in src/text/; {CALLS_ONLY_IN}",
            f"src/text/Calls.cpp:18: opendir() called in src/text/; {CALLS_ONLY_IN}",
            f"src/text/Calls.cpp:19: lstat() called in src/text/; {CALLS_ONLY_IN}",
            f"src/text/Includes.h:2: src/text/ may not include Qt (<QString>); {QT_ONLY_IN}",
            # A relative include is judged by the folder it reaches.
            'src/text/Includes.h:4: src/text/ may not include legacy ("../legacy/Old.h"); it may '
            "include nothing of ours",
            'src/text/Includes.h:5: "nowhere/Gone.h" is not found beside this file nor in src/',
            'src/text/Includes.h:6: src/text/ may not include platform ("platform/Files.h"); it '
            "may include nothing of ours",
            f"src/platform/Files.cpp:4: src/platform/ may not include Qt (<QFile>); {QT_ONLY_IN}",
            "src/platform/Files.cpp:6: src/platform/ may not include vcl/core "
            '("vcl/core/Lines.h"); it may include text',
            # A folder two deep (vcl/core) is told from its neighbour (vcl/gui).
            'src/vcl/core/Lines.h:4: src/vcl/core/ may not include vcl/gui ("vcl/gui/Button.h"); '
            "it may include platform, text (and legacy for now)",
            f"harness/run.cpp:2: harness/ may not include Qt (<QtCore/QTimer>); {QT_ONLY_IN}",
            'harness/run.cpp:4: harness/ may not include vcl/gui ("vcl/gui/Button.h"); it may '
            "include platform, text, vcl/core",
        ]
        status, problems, _, stderr = run_checker(os.path.join(FIXTURES, "breaks"))
        self.assertEqual(problems, expected)
        self.assertEqual(status, 1)
        self.assertIn("16 breaches", stderr)


class TableFaults(unittest.TestCase):
    """A copy of the tree that obeys, its README.md changed by each case."""

    def check_with_readme(self, change):
        with tempfile.TemporaryDirectory() as root:
            tree = os.path.join(root, "tree")
            shutil.copytree(os.path.join(FIXTURES, "obeys"), tree)
            readme = os.path.join(tree, "README.md")
            with open(readme, encoding="utf-8") as f:
                text = f.read()
            changed = change(text)
            self.assertNotEqual(changed, text, "the case changes nothing")
            with open(readme, "w", encoding="utf-8") as f:
                f.write(changed)
            return run_checker(tree)

    def test_faults_of_the_table_fail(self):
        gone_row = "| `src/gone/` | `text` | | no |\n"
        cases = [
            ("a row names a folder that does not exist",
             lambda t: t.replace("| `harness/`", gone_row + "| `harness/`"),
             ["README.md:16: the include table names src/gone/, which does not exist"]),
            ("a folder of src/ has no row (and what included it is in no folder)",
             lambda t: re.sub(r"\| `src/legacy/`.*\n", "", t),
             ["README.md:13: the include table lets src/vcl/core/ include legacy, which is no "
              "folder of src/ in the table",
              "src/legacy/: a folder of src/ that the include table does not name (README.md)",
              'src/vcl/core/Lines.h:4: "legacy/Old.h" is src/legacy/Old.h, in no folder of src/ '
              "that the include table names"]),
            ("a row lets its folder include a folder the table does not name",
             lambda t: t.replace("| `src/legacy/` | `platform`, `text`",
                                 "| `src/legacy/` | `platform`, `text`, `ui`"),
             ["README.md:13: the include table lets src/legacy/ include ui, which is no folder "
              "of src/ in the table"]),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                status, problems, _, _ = self.check_with_readme(change)
                self.assertEqual(problems, expected)
                self.assertEqual(status, 1)

    def test_a_table_that_cannot_be_read_stops_the_check(self):
        cases = [
            ("no include table", lambda t: t.replace("| May include |", "| Includes |"),
             "no include table"),
            ("a row short of a column",
             lambda t: t.replace("| `text` | | yes |", "| `text` | yes |"),
             "README.md:12: a row of the include table that is not"),
            ("a row neither yes nor no",
             lambda t: t.replace("| `text` | | yes |", "| `text` | | maybe |"),
             "README.md:12: a row of the include table that is not"),
        ]
        for name, change, message in cases:
            with self.subTest(name):
                status, problems, _, stderr = self.check_with_readme(change)
                self.assertEqual(status, 2)
                self.assertEqual(problems, [])
                self.assertIn(message, stderr)


if __name__ == "__main__":
    unittest.main()
