#!/usr/bin/env python3
"""Checks run_doc_examples.py on small documents: that a right example passes,
that a wrong one fails, and that continued sessions, files and shell commands
share the document's folder.

Usage: test_run_doc_examples.py --binary PATH
"""

import argparse
import contextlib
import io
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import run_doc_examples  # noqa: E402

FENCE = "```"

# (name, document, passed, failed)
CASES = [
    ("a right session passes", f"""
{FENCE}scheme
> (+ 1 2)
3
> (define (f x)
    (* x 2))
f
> (car 5)
Error: incorrect type
  5
happened in: #<Code #1234>
{FENCE}
""", 1, 0),
    ("a wrong value fails", f"""
{FENCE}scheme
> (+ 1 2)
4
{FENCE}
""", 0, 1),
    ("a missing line of output fails", f"""
{FENCE}scheme
> (display "a")
#t
{FENCE}
""", 0, 1),
    ("a continued session sees the earlier definitions and compares only its own part", f"""
{FENCE}scheme
> (define x 41)
x
{FENCE}
{FENCE}scheme continued
> (+ x 1)
42
{FENCE}
{FENCE}scheme
> (bound? 'x)
()
{FENCE}
""", 3, 0),
    ("files and saved images stay for the later blocks", f"""
{FENCE}scheme file prog.scm
(display "from a file")
(newline)
{FENCE}
{FENCE}scheme
> (load "prog.scm")
from a file
#t
> (save "kept.wks")
#t
{FENCE}
{FENCE}console
$ ls kept.wks prog.scm
kept.wks
prog.scm
$ echo '(+ 2 2)' | tolvane
Tolvane Scheme 9.9.9
> 4
> 
{FENCE}
""", 2, 0),
    ("a wrong shell output fails", f"""
{FENCE}console
$ echo one
two
{FENCE}
""", 0, 1),
    ("unchecked and plain blocks are not run", f"""
{FENCE}scheme unchecked
> (+ 1 2)
whatever
{FENCE}
{FENCE}
> (+ 1 2)
whatever
{FENCE}
{FENCE}scheme
> 1
1
{FENCE}
""", 1, 0),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    binary = str(Path(parser.parse_args().binary).resolve())
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="tolvane-doc-test-") as directory:
        for name, document, want_passed, want_failed in CASES:
            path = Path(directory, "doc.md")
            path.write_text(document)
            with contextlib.redirect_stdout(io.StringIO()) as shown:
                got = run_doc_examples.check_document(path, binary, None)
            if got == (want_passed, want_failed):
                passed += 1
            else:
                failed += 1
                print(f"FAIL {name}: {got[0]} passed and {got[1]} failed, expected "
                      f"{want_passed} and {want_failed}\n{shown.getvalue()}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
