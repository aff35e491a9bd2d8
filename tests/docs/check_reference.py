#!/usr/bin/env python3
"""Keeps docs/reference.md true to the program.

Two checks, each a CTest test:

  examples  runs every transcript block of the manual on the real binary and
            compares what it prints with what the block shows;
  sections  checks that every entry of the builtin table (src/core/builtin_list.h)
            and every special form (src/compiler/special_forms.cpp) has its
            section, that the builtin sections follow the table's order, that
            every anchor is the one the anchor rule makes of its name, that
            every link inside the manual leads to a section, and that every
            message the sources report is in the error messages section.

Blocks of the manual (fenced with three back quotes):

  ```scheme               a transcript, run in a fresh empty temporary folder:
  > (car '(1 2))          a line starting with "> " is typed at the prompt; it
  1                       goes on over the next lines while its parentheses are
                          open; the lines up to the next "> " are what it prints
  ```                     (a value, its output, an error report).
  ```scheme file NAME     a file written into the folder of the next transcript
  ```scheme unchecked     shown, never run: output that varies from run to run
  ```text                 syntax and other text, never run

The comparison is that of the end-to-end cases in "values" mode
(tests/scheme/run_cases.py): what each expression printed, with a line end
added when it has none.  The hexadecimal reference inside an anonymous printed
form such as #<Code #7eb4> differs from build to build, so any digits match.

Usage: check_reference.py examples --binary PATH [--version V] [-j N] [-v] [REFERENCE]
       check_reference.py sections [REFERENCE]
"""

import argparse
import concurrent.futures
import os
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "scheme"))
import run_cases  # noqa: E402

REFERENCE = ROOT / "docs" / "reference.md"
SOURCES = ROOT / "src"
BUILTIN_LIST = ROOT / "src" / "core" / "builtin_list.h"
SPECIAL_FORMS = ROOT / "src" / "compiler" / "special_forms.cpp"

PROMPT_MARK = "> "
ADDRESS = re.compile(r"(#<[A-Za-z-]+ #)[0-9a-f]+>")

# The anchor rule, as the manual's first lines state it.
SPELLED = {"?": "p", "!": "bang", "*": "star", "+": "plus", "-": "minus", "/": "slash",
           "<": "lt", "=": "eq", ">": "gt", "%": "pct", "#": "hash"}


def anchor_of(name):
    """The anchor of a name: lower case, "->" as "to", an inner hyphen kept, every
    other character outside a-z and 0-9 spelled as a word, words joined by hyphens."""
    text = name.lower().replace("->", "\0")
    words, word = [], ""
    for i, c in enumerate(text):
        inner_hyphen = (c == "-" and 0 < i < len(text) - 1
                        and text[i - 1].isalnum() and text[i + 1].isalnum())
        if c.isascii() and c.isalnum():
            word += c
        elif inner_hyphen:
            words.append(word)
            word = ""
        else:
            if word:
                words.append(word)
            words.append("to" if c == "\0" else SPELLED[c])
            word = ""
    if word:
        words.append(word)
    return "-".join(w for w in words if w)


@dataclass
class Block:
    line: int
    kind: str          # "transcript", "file", "unchecked" or "text"
    lines: list
    file_name: str = ""
    files: dict = field(default_factory=dict)  # for a transcript: the files before it


def blocks_of(text):
    """The fenced blocks of the manual, each transcript with the file blocks just before it."""
    blocks, pending_files = [], {}
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("```"):
            i += 1
            continue
        info = lines[i][3:].split()
        start = i + 1
        i = start
        while i < len(lines) and not lines[i].startswith("```"):
            i += 1
        body = lines[start:i]
        i += 1
        if info[:1] != ["scheme"]:
            blocks.append(Block(start, "text", body))
        elif info[1:2] == ["file"] and len(info) == 3:
            pending_files[info[2]] = "".join(line + "\n" for line in body)
            blocks.append(Block(start, "file", body, file_name=info[2]))
        elif info[1:] == ["unchecked"]:
            blocks.append(Block(start, "unchecked", body))
        elif not info[1:]:
            blocks.append(Block(start, "transcript", body, files=pending_files))
            pending_files = {}
        else:
            raise ValueError(f"reference.md:{start}: unknown block kind {' '.join(info)!r}")
    return blocks


def open_parens(text):
    """How many parentheses the text leaves open, outside strings, characters and comments."""
    depth, i = 0, 0
    in_string = False
    while i < len(text):
        c = text[i]
        if in_string:
            if c == "\\":
                i += 1
            elif c == '"':
                in_string = False
        elif c == '"':
            in_string = True
        elif c == ";":
            while i < len(text) and text[i] != "\n":
                i += 1
        elif text.startswith("#\\", i):
            i += 2
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        i += 1
    return depth


def transcript(block):
    """The input a transcript types and what it expects to be printed ("values" mode)."""
    expressions = []  # [typed lines, printed lines]
    for number, line in enumerate(block.lines, start=block.line):
        typing = expressions and open_parens("\n".join(expressions[-1][0])) > 0
        if typing:
            expressions[-1][0].append(line)
        elif line.startswith(PROMPT_MARK):
            expressions.append([[line[len(PROMPT_MARK):]], []])
        elif expressions:
            expressions[-1][1].append(line)
        else:
            raise ValueError(f"reference.md:{number}: a transcript starts with \"{PROMPT_MARK}\"")
    typed = "".join("\n".join(typed_lines) + "\n" for typed_lines, _ in expressions)
    printed = "".join("\n".join(printed_lines) + "\n" for _, printed_lines in expressions)
    return typed, printed


def masked(text):
    return ADDRESS.sub(r"\1…>", text)


def run_block(binary, block, timeout):
    typed, printed = transcript(block)
    case = run_cases.Case(f"block at line {block.line}", f"reference.md:{block.line}",
                          {"compare": "values"}, input=typed, output=printed, files=block.files)
    output, status = run_cases.run_binary(binary, case, timeout)
    problems = []
    if status is None:
        problems.append(f"timed out after {timeout:g} s")
    elif status != 0:
        problems.append(f"exit status {status}, expected 0")
    compared = run_cases.normalise(output, "values")
    if compared is None:
        problems.append("the output does not start with the banner; it is:\n" + output)
    elif masked(compared).rstrip("\n") != masked(printed).rstrip("\n"):
        problems.append("output differs:\n" + run_cases.diff(masked(printed), masked(compared)))
    return block, problems


def check_examples(options):
    if options.version is not None:
        run_cases.BANNER = run_cases.banner_of(options.version)
    binary = os.path.abspath(options.binary)
    blocks = [b for b in blocks_of(Path(options.reference).read_text()) if b.kind == "transcript"]
    if not blocks:
        raise ValueError(f"{options.reference} holds no transcript to run")
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for block, problems in pool.map(lambda b: run_block(binary, b, options.timeout), blocks):
            if problems:
                failed += 1
                print(f"FAIL reference.md:{block.line}\n"
                      + "\n".join("    " + line for p in problems for line in p.split("\n")))
            elif options.verbose:
                print(f"ok   reference.md:{block.line}")
    print(f"{len(blocks) - failed} passed, {failed} failed")
    return 1 if failed else 0


def builtin_names():
    return re.findall(r'^\s*X\(\w+, "([^"]+)"', BUILTIN_LIST.read_text(), re.MULTILINE)


def special_form_names():
    text = SPECIAL_FORMS.read_text()
    table = text[text.index("special_form_table"):]
    return re.findall(r'\{"([^"]+)", compile_\w+\}', table[:table.index("};")])


# The messages the sources report: the literal given to an error, abort or
# fatal stop (also through a choice between two), formats shown with "...".
REPORT = re.compile(r'(?:report_error(?:_value)?|report_abort|fatal_exit)\(\s*'
                    r'(?:[^";]*\?\s*("(?:[^"\\]|\\.)*")\s*:\s*)?("(?:[^"\\]|\\.)*")')


def reported_messages():
    messages = set()
    for path in sorted(p for p in SOURCES.rglob("*") if p.suffix in (".cpp", ".h")):
        for literals in REPORT.findall(path.read_text()):
            for literal in filter(None, literals):
                text = literal[1:-1].encode().decode("unicode_escape").rstrip("\n")
                messages.add(re.sub(r"%[a-z]+", "...", text))
    return messages


def unlisted_messages(text):
    """The messages of the sources that the error section of the manual does not name."""
    errors = text[text.index("\n## Error messages"):]
    return sorted(m for m in reported_messages() if m not in errors and m.replace("\\", "\\\\") not in errors)


SECTION = re.compile(r'^<a id="([^"]+)"></a>\n#+ `([^`]+)`', re.MULTILINE)
EXPLICIT_ANCHOR = re.compile(r'<a id="([^"]+)"></a>')
HEADING = re.compile(r"^#+ (.+)$", re.MULTILINE)
LINK = re.compile(r"\]\(#([^)]+)\)")


def heading_anchor(title):
    """The anchor a Markdown renderer gives a heading of its own (as GitHub does)."""
    return re.sub(r"[^a-z0-9 _-]", "", title.lower()).strip().replace(" ", "-")


def broken_links(text):
    """The links inside the manual (#anchor) that lead nowhere, outside code blocks."""
    prose = "\n".join(b for i, b in enumerate(re.split(r"^```.*$", text, flags=re.MULTILINE)) if i % 2 == 0)
    anchors = set(EXPLICIT_ANCHOR.findall(text)) | {heading_anchor(t) for t in HEADING.findall(prose)}
    return sorted(set(LINK.findall(prose)) - anchors)


def check_sections(options):
    text = Path(options.reference).read_text()
    problems = []
    sections = SECTION.findall(text)
    position = {}
    for anchor, name in sections:
        if anchor != anchor_of(name):
            problems.append(f"the section of {name} has the anchor #{anchor}, the rule makes #{anchor_of(name)}")
        if anchor in position:
            problems.append(f"the anchor #{anchor} is used twice")
        position.setdefault(anchor, len(position))
    builtins = builtin_names()
    forms = special_form_names()
    if len(builtins) != 241 or len(forms) != 16:
        problems.append(f"read {len(builtins)} built-ins and {len(forms)} special forms from the sources")
    for kind, names in (("built-in procedure", builtins), ("special form", forms)):
        for name in names:
            if anchor_of(name) not in position:
                problems.append(f"the {kind} {name} has no section (#{anchor_of(name)})")
    order = [position[anchor_of(n)] for n in builtins if anchor_of(n) in position]
    for (a, b), name in zip(zip(order, order[1:]), builtins[1:]):
        if b < a:
            problems.append(f"the section of {name} stands before that of the built-in before it in the table")
    problems.extend(f"the link #{anchor} leads to no section" for anchor in broken_links(text))
    problems.extend(f'the error message "{m}" is not in the error messages section' for m in unlisted_messages(text))
    for p in problems:
        print(p)
    print(f"{len(sections)} sections, {len(problems)} problems")
    return 1 if problems else 0


def main(argv=None):
    parser = argparse.ArgumentParser(description="Checks docs/reference.md against the program.")
    sub = parser.add_subparsers(dest="check", required=True)
    examples = sub.add_parser("examples", help="run every transcript block")
    examples.add_argument("--binary", required=True)
    examples.add_argument("--version", default=None)
    examples.add_argument("--timeout", type=float, default=20.0)
    examples.add_argument("-j", "--jobs", type=int, default=1)
    examples.add_argument("-v", "--verbose", action="store_true")
    examples.add_argument("reference", nargs="?", default=REFERENCE)
    sections = sub.add_parser("sections", help="check that every built-in and special form has its section")
    sections.add_argument("reference", nargs="?", default=REFERENCE)
    options = parser.parse_args(argv)
    try:
        return check_examples(options) if options.check == "examples" else check_sections(options)
    except (OSError, ValueError) as error:
        print(f"error: {error}")
        return 2


if __name__ == "__main__":
    sys.exit(main())
