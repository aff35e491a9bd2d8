#!/usr/bin/env python3
"""Runs the examples of Markdown documents against the real tolvane binary.

Each document runs in a fresh temporary directory of its own, which starts as
a copy of the examples folder (--examples) and keeps what its blocks leave
there (files, saved workspaces), as a reader's own folder would.  Its fenced
blocks are taken in order:

```scheme            a session at the prompt: each line starting with "> " is
> (+ 1 2)           typed (lines after it starting with two blanks go on the
3                   same expression); the lines after an expression are what
                    it prints, exactly as the binary writes them on a pipe
                    (standard error merged), banner and prompts left out; an
                    error report has the blank line after it that the next
                    prompt's line end makes.
                    Each block is a new run of the program, unless it is
                    marked ```scheme continued: then the earlier blocks of
                    its session are typed first and only its own part is
                    compared.

```console          shell commands: each line starting with "$ " is run by
$ tolvane hello.scm /bin/sh in the document's directory, with the binary's
...                 folder first on PATH and no standard input; the lines
                    after it are its whole output.

```scheme file NAME the block's text is written to the file NAME.

Other blocks, ```scheme unchecked among them, are only shown.  The blocks are
those of docs/reference.md, with two more kinds for a tour: sessions that go
on over several blocks, and shell commands.  In the output compared, the banner's version
and the numbers in printed references such as #<Object #83e8> (which change
with the program's allocation) are not compared.  The closing line is
"N passed, N failed"; the exit status is 1 when an example failed.

Usage: run_doc_examples.py --binary PATH [--examples DIR] DOCUMENT ...
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "scheme"))
import run_cases  # noqa: E402  (its banner, prompt and diff)

TIMEOUT = 20
FENCE = re.compile(r"^```(\S*)(.*)$")
VARYING = [(re.compile(r"Tolvane Scheme [0-9][0-9.]*"), "Tolvane Scheme VERSION"),
           (re.compile(r"#<(\w+) #[0-9a-f]+>"), r"#<\1 #...>")]


def comparable(text):
    for pattern, replacement in VARYING:
        text = pattern.sub(replacement, text)
    return text


def blocks(text):
    """The fenced blocks of a document: (kind, attributes, first line number, lines)."""
    found, current = [], None
    for number, line in enumerate(text.split("\n"), start=1):
        match = FENCE.match(line)
        if current is None and match:
            current = (match.group(1), match.group(2).strip(), number, [])
        elif current is not None and line.startswith("```"):
            found.append(current)
            current = None
        elif current is not None:
            current[3].append(line)
    return found


def split_entries(lines, marker, continued):
    """[(command text, expected output lines)] of a session or console block."""
    entries = []
    for line in lines:
        if line.startswith(marker):
            entries.append([line[len(marker):] + "\n", [], True])
        elif entries and entries[-1][2] and continued and line.startswith("  "):
            entries[-1][0] += line + "\n"
        elif entries:
            entries[-1][1].append(line)
            entries[-1][2] = False
        elif line.strip():
            raise ValueError(f"output before the first {marker.strip()!r} line: {line!r}")
    return [(command, "".join(l + "\n" for l in expected)) for command, expected, _ in entries]


def run(command, directory, binary, stdin_text=None):
    environment = {**os.environ, "PATH": f"{Path(binary).parent}{os.pathsep}{os.environ['PATH']}"}
    result = subprocess.run(command, cwd=directory, env=environment, timeout=TIMEOUT,
                            input=None if stdin_text is None else stdin_text.encode(),
                            stdin=subprocess.DEVNULL if stdin_text is None else None,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.stdout.decode(errors="backslashreplace")


def shown(piece, last):
    """What one expression's output looks like in a transcript: on its own lines, and
    followed by a blank line when it ends with a line end of its own (an error report, a
    line of the top level), since the next prompt begins with one; the last of a block
    has no prompt after it."""
    if piece is None:
        return ""
    if not piece.endswith("\n"):
        return piece + "\n"
    return piece if last else piece + "\n"


def check_session(earlier, entries, directory, binary):
    """Runs the earlier entries of the session, then these; compares what these print."""
    typed = "".join(command for command, _ in earlier + entries)
    output = run([binary], directory, binary, typed)
    if not output.startswith(run_cases.BANNER):
        return f"no banner at the start of the output:\n{output}"
    # What each expression printed lies between its prompt and the next one;
    # an expression that ends the program, such as (exit), prints nothing.
    pieces = output[len(run_cases.BANNER):].split(run_cases.PROMPT)[1 + len(earlier):]
    if pieces and pieces[-1] == "":
        pieces[-1] = None
    pieces = pieces[:len(entries)]
    actual = comparable("".join(shown(p, k == len(pieces) - 1) for k, p in enumerate(pieces)))
    expected = comparable("".join(text for _, text in entries))
    return None if actual == expected else run_cases.diff(expected, actual)


def check_console(entries, directory, binary):
    for command, expected in entries:
        actual = run(["/bin/sh", "-c", command], directory, binary)
        if comparable(actual) != comparable(expected):
            return f"$ {command}" + run_cases.diff(comparable(expected), comparable(actual))
    return None


def check_document(path, binary, examples):
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="tolvane-doc-") as directory:
        if examples:
            shutil.copytree(examples, directory, dirs_exist_ok=True)
        session = []
        for kind, attributes, line, lines in blocks(path.read_text()):
            words = attributes.split()
            if kind == "scheme" and len(words) == 2 and words[0] == "file":
                Path(directory, words[1]).write_text("".join(l + "\n" for l in lines))
                continue
            if not (kind == "console" or kind == "scheme" and attributes in ("", "continued")):
                continue
            try:
                if kind == "scheme":
                    entries = split_entries(lines, "> ", True)
                    if attributes != "continued":
                        session = []
                    problem = check_session(session, entries, directory, binary)
                    session = session + entries
                else:
                    problem = check_console(split_entries(lines, "$ ", False), directory, binary)
            except (ValueError, subprocess.TimeoutExpired) as error:
                problem = str(error)
            if problem is None:
                passed += 1
            else:
                failed += 1
                print(f"FAIL {path}:{line} ({kind} block)\n"
                      + "\n".join("    " + l for l in problem.split("\n")))
    return passed, failed


def main(argv=None):
    parser = argparse.ArgumentParser(description="Runs the examples of Markdown documents.")
    parser.add_argument("--binary", required=True, help="the tolvane binary to run")
    parser.add_argument("--examples", help="a folder copied into each document's directory first")
    parser.add_argument("documents", nargs="+", type=Path)
    options = parser.parse_args(argv)
    binary = os.path.abspath(options.binary)
    passed = failed = 0
    for document in options.documents:
        p, f = check_document(document, binary, options.examples)
        passed, failed = passed + p, failed + f
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
