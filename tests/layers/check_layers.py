#!/usr/bin/env python3
"""Holds the layers of the code to README.md's include table.

usage: check_layers.py ROOT

Reads the include table of ROOT/README.md (the table whose header begins
"| Folder | May include |") and walks the C and C++ files of every folder it names. Reports, one
line each as FILE:LINE: RULE,
  - each include of one of our folders that the including folder's row does not allow,
  - each Qt include in a folder whose row does not list `Qt`,
  - each call of a system function on files (SYSTEM_CALLS) in a folder whose row says "no",
  - each row that names a folder that does not exist, or lets a folder include one the table
    does not name, and each folder of src/ that holds files but has no row.
Includes the row allows only "for now" pass, and are counted at the end so that they are not
forgotten. Comments, strings and character literals are skipped: a call or an include named in
them is no call and no include.

Exit status: 0 the tree obeys the table, 1 it does not, 2 the table could not be read.
"""

import os
import re
import sys
from collections import Counter
from dataclasses import dataclass, field

SYSTEM_CALLS = ("opendir", "stat", "lstat", "fstat", "fstatat", "unlink", "unlinkat", "rename",
                "renameat", "realpath", "fsync", "fdatasync")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc")
TABLE_HEADER = re.compile(r"^\|\s*Folder\s*\|\s*May include\s*\|")
QT_HEADER = re.compile(r"^(Qt\w*/|Q\w+$)")
INCLUDE = re.compile(r"#\s*include\s*([<\"])([^>\"]+)[>\"]")
# A call: the name, then "(", not after "." or "->" (a member), nor after "X::" unless X is std
# (or nothing, for the global one). What decides a declaration is looked at separately.
CALL = re.compile(r"(?<![\w.:])(?<!->)((?:\bstd\s*)?::\s*)?\b(" + "|".join(SYSTEM_CALLS) +
                  r")\s*\(")
# Words before a name that still make it a call (any other word before it is a type: a
# declaration of a function that happens to share the name).
WORDS_BEFORE_A_CALL = {"return", "co_return", "co_await", "throw", "case", "else", "do", "and",
                       "or", "not", "sizeof", "decltype"}


class TableError(Exception):
    pass


@dataclass
class Row:
    folder: str        # as the table writes it, without the trailing "/": "src/vcl/core", "fuzz"
    line: int          # of README.md
    allows: set        # folders of ours it may include, by their include name ("vcl/core")
    for_now: set       # the ones it may include until the reorganisation ends
    qt: bool
    system_calls: bool
    include_name: str = field(default="")  # "vcl/core" for src/vcl/core, "" outside src/


def table_cells(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def ticked(cell):
    return re.findall(r"`([^`]+)`", cell)


def read_table(readme):
    """The rows of the include table, in the order of the file."""
    try:
        with open(readme, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as e:
        raise TableError(f"{readme}: cannot read it: {e.strerror}")
    start = next((i for i, line in enumerate(lines) if TABLE_HEADER.match(line)), None)
    if start is None:
        raise TableError(f"{readme}: no include table (a table whose header begins "
                         f"\"| Folder | May include |\")")
    header = table_cells(lines[start])
    wanted = ["Folder", "May include", "For now also", "System calls on files"]
    if header != wanted:
        raise TableError(f"{readme}:{start + 1}: the include table's columns are not "
                         f"{' | '.join(wanted)}")
    rows = []
    for i in range(start + 2, len(lines)):
        if not lines[i].startswith("|"):
            break
        cells = table_cells(lines[i])
        folder = ticked(cells[0]) if cells else []
        if len(cells) != len(wanted) or len(folder) != 1 or cells[3] not in ("yes", "no"):
            raise TableError(f"{readme}:{i + 1}: a row of the include table that is not "
                             f"| `folder/` | `x`, `y` | `z` | yes or no |")
        allows, for_now = ticked(cells[1]), ticked(cells[2])
        rows.append(Row(folder=folder[0].rstrip("/"), line=i + 1,
                        allows={a for a in allows if a != "Qt"},
                        for_now={a for a in for_now if a != "Qt"},
                        qt="Qt" in allows or "Qt" in for_now, system_calls=cells[3] == "yes"))
    if not rows:
        raise TableError(f"{readme}:{start + 1}: the include table has no rows")
    for row in rows:
        if row.folder.startswith("src/"):
            row.include_name = row.folder[len("src/"):]
    return rows


class Blanker:
    """The text of a C or C++ file with its comments and the insides of its strings and
    character literals turned to spaces (lines kept where they were), and its preprocessor
    directives as written, by line."""

    def __init__(self, text):
        self.text = text
        self.out = list(text)
        self.directives = []  # (line, the directive's text up to its end of line)
        self.run()
        self.code = "".join(self.out)

    def blank(self, start, end):
        for k in range(start, end):
            if self.out[k] != "\n":
                self.out[k] = " "

    def run(self):
        t, n, i, line, at_line_start = self.text, len(self.text), 0, 1, True
        while i < n:
            c = t[i]
            if c == "\n":
                line, at_line_start, i = line + 1, True, i + 1
                continue
            if c in " \t\r\f\v":
                i += 1
                continue
            if c == "#" and at_line_start:
                end = t.find("\n", i)
                end = n if end < 0 else end
                self.directives.append((line, t[i:end]))
                # A directive is no type before what follows it ("once", the ">" of an include),
                # and its words are no code, but for a macro's body.
                if not re.match(r"#\s*define\b", t[i:end]):
                    self.blank(i, end)
                    self.out[i] = ";"
                    i = end
                    continue
                self.out[i] = ";"
            at_line_start = False
            if t.startswith("//", i):
                end = self.line_comment_end(i)
            elif t.startswith("/*", i):
                end = t.find("*/", i + 2)
                end = n if end < 0 else end + 2
            elif c == '"' and self.raw_prefix(i):
                end = self.raw_string_end(i)
            elif c == '"':
                end = self.quoted_end(i, '"')
            elif c == "'" and not self.digit_separator(i):
                end = self.quoted_end(i, "'")
            else:
                i += 1
                continue
            if c in "\"'":
                self.blank(i + 1, end)
                if t[end - 1] == c and end - 1 > i:
                    self.out[end - 1] = c  # keep the quotes: "x" stays a token
            else:
                self.blank(i, end)
            line += t.count("\n", i, end)
            i = end

    def line_comment_end(self, i):
        t = self.text
        while True:
            end = t.find("\n", i)
            if end < 0:
                return len(t)
            if not t[:end].rstrip("\r").endswith("\\"):
                return end
            i = end + 1

    def raw_prefix(self, i):
        word = re.search(r"(\w*)$", self.text[max(0, i - 16):i]).group(1)
        return word in ("R", "u8R", "uR", "UR", "LR")

    def raw_string_end(self, i):
        t = self.text
        open_paren = t.find("(", i)
        delimiter = t[i + 1:open_paren]
        end = t.find(")" + delimiter + '"', open_paren)
        return len(t) if end < 0 else end + len(delimiter) + 2

    def quoted_end(self, i, quote):
        t, k = self.text, i + 1
        while k < len(t) and t[k] != quote and t[k] != "\n":
            k += 2 if t[k] == "\\" else 1
        return k + 1 if k < len(t) and t[k] == quote else min(k, len(t))

    def digit_separator(self, i):
        """Whether the ' at i is inside a number, as in 1'000'000."""
        word = re.search(r"([\w'.]*)$", self.text[max(0, i - 64):i]).group(1)
        return bool(word) and word[0].isdigit()


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def is_declaration(code, start):
    """Whether the name starting at `start` is declared there rather than called: the token
    before it is a type (a word that is not a keyword, or the end of a template, a pointer or a
    reference)."""
    before = code[:start].rstrip()
    word = re.search(r"(\w+)$", before)
    if word:
        return word.group(1) not in WORDS_BEFORE_A_CALL
    if before.endswith("->"):
        return False
    return before.endswith((">", "*")) or (before.endswith("&") and not before.endswith("&&"))


def system_calls(code):
    """(line, name) of each call of a system function on files in blanked code."""
    for m in CALL.finditer(code):
        if not m.group(1) and is_declaration(code, m.start(2)):
            continue
        yield line_of(code, m.start()), m.group(2)


class Checker:
    def __init__(self, root):
        self.root = root
        self.rows = read_table(os.path.join(root, "README.md"))
        self.by_name = {r.include_name: r for r in self.rows if r.include_name}
        self.problems = []
        self.for_now_uses = Counter()

    def report(self, where, rule):
        self.problems.append(f"{where}: {rule}")

    def folders(self, which):
        return ", ".join(f"{r.folder}/" for r in self.rows if which(r)) or "no folder"

    def row_of(self, path):
        """The row whose folder holds path (relative to the root), the deepest one."""
        best = None
        for row in self.rows:
            if path == row.folder or path.startswith(row.folder + "/"):
                if best is None or len(row.folder) > len(best.folder):
                    best = row
        return best

    def check_table(self):
        names = {r.include_name for r in self.rows if r.include_name}
        for row in self.rows:
            if not os.path.isdir(os.path.join(self.root, row.folder)):
                self.report(f"README.md:{row.line}",
                            f"the include table names {row.folder}/, which does not exist")
            for name in sorted((row.allows | row.for_now) - names):
                self.report(f"README.md:{row.line}",
                            f"the include table lets {row.folder}/ include {name}, which is no "
                            f"folder of src/ in the table")
        src = os.path.join(self.root, "src")
        for folder, _, files in sorted(os.walk(src)):
            relative = os.path.relpath(folder, self.root)
            if folder != src and files and self.row_of(relative) is None:
                self.report(f"{relative}/", "a folder of src/ that the include table does not "
                            "name (README.md)")

    def source_files(self):
        for row in self.rows:
            top = os.path.join(self.root, row.folder)
            for folder, dirs, files in os.walk(top):
                dirs.sort()
                # A deeper row's folder is walked for that row.
                dirs[:] = [d for d in dirs
                           if self.row_of(os.path.relpath(os.path.join(folder, d), self.root))
                           is row]
                for name in sorted(files):
                    if name.endswith(SOURCE_SUFFIXES):
                        yield row, os.path.relpath(os.path.join(folder, name), self.root)

    def resolve(self, path, row, included):
        """Where a quoted include (or an angle one of our folders) leads, relative to the root,
        searched as the build searches: the including file's folder, src/, the row's folder;
        for a file that is not there yet, the folder its name begins with."""
        for base in (os.path.dirname(path), "src", row.folder):
            candidate = os.path.normpath(os.path.join(base, included))
            if os.path.isfile(os.path.join(self.root, candidate)):
                return candidate
        for name in sorted(self.by_name, key=len, reverse=True):
            if included.startswith(name + "/"):
                return os.path.join("src", included)
        return None

    def check_include(self, path, row, line, bracket, included):
        if QT_HEADER.match(included):
            if not row.qt:
                self.report(f"{path}:{line}", f"{row.folder}/ may not include Qt "
                            f"(<{included}>); only {self.folders(lambda r: r.qt)} may")
            return
        ours = bracket == '"' or any(included.startswith(n + "/") for n in self.by_name)
        if not ours:
            return
        target = self.resolve(path, row, included)
        if target is None:
            places = ["beside this file", "in src/"]
            if not row.folder.startswith("src/"):
                places.append(f"in {row.folder}/")
            self.report(f"{path}:{line}", f"\"{included}\" is not found {' nor '.join(places)}")
            return
        target_row = self.row_of(target)
        if target_row is row:
            return
        if target_row is None or not target_row.include_name:
            self.report(f"{path}:{line}", f"\"{included}\" is {target}, in no folder of src/ "
                        f"that the include table names")
        elif target_row.include_name in row.allows:
            return
        elif target_row.include_name in row.for_now:
            self.for_now_uses[(row.folder, target_row.include_name)] += 1
        else:
            allowed = ", ".join(sorted(row.allows)) or "nothing of ours"
            if row.for_now:
                allowed += f" (and {', '.join(sorted(row.for_now))} for now)"
            self.report(f"{path}:{line}", f"{row.folder}/ may not include "
                        f"{target_row.include_name} (\"{included}\"); it may include {allowed}")

    def check_file(self, row, path):
        with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
            blanked = Blanker(f.read())
        for line, directive in blanked.directives:
            m = INCLUDE.match(directive)
            if m:
                self.check_include(path, row, line, m.group(1), m.group(2).strip())
        if not row.system_calls:
            for line, name in system_calls(blanked.code):
                self.report(f"{path}:{line}", f"{name}() called in {row.folder}/; only "
                            f"{self.folders(lambda r: r.system_calls)} may call the system on "
                            f"files")

    def run(self):
        self.check_table()
        for row, path in self.source_files():
            self.check_file(row, path)
        return self.problems


def main(argv):
    if len(argv) != 2:
        print("usage: check_layers.py ROOT", file=sys.stderr)
        return 2
    try:
        checker = Checker(argv[1])
    except TableError as e:
        print(e, file=sys.stderr)
        return 2
    problems = checker.run()
    for problem in problems:
        print(problem)
    for (folder, name), count in sorted(checker.for_now_uses.items()):
        print(f"note: {folder}/ includes {name}, allowed for now: {count} includes")
    if problems:
        print(f"{len(problems)} breaches of the include table of README.md", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
