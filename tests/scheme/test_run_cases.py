#!/usr/bin/env python3
"""Tests of run_cases.py against a stand-in binary that acts like a small
read-eval-print loop (the banner, a prompt before each line read, a line end at
the end of the input), so the runner's modes, time limit and reports are
checked before the real loop can run Scheme."""

import contextlib
import io
import os
import stat
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).parent))
import run_cases  # noqa: E402

# Each input line is a command: a number is echoed; "err" writes an error
# report on standard error between two pieces of standard output; "ls" names
# the files of the current directory; "args" shows the arguments; "cat NAME"
# prints a file; "env NAME" prints a variable of the environment; "exit N" ends with status N; "hang" never ends.  With -x it
# prints the usage line and ends with status 1, before the banner.
STAND_IN = r'''
import os, sys, time
out = sys.stdout
if "-x" in sys.argv:
    out.write("usage: tolvane [-t]\n"); sys.exit(1)
out.write(BANNER); out.flush()
while True:
    out.write("\n> "); out.flush()
    line = sys.stdin.readline()
    if not line:
        out.write("\n"); break
    word, _, rest = line.strip().partition(" ")
    if word == "err":
        out.write("a"); out.flush()
        sys.stderr.write("Error: bad\n  x\nhappened in: y\n"); sys.stderr.flush()
        out.write("b")
    elif word == "ls":
        out.write(" ".join(sorted(os.listdir("."))))
    elif word == "args":
        out.write("|".join(sys.argv[1:]))
    elif word == "env":
        out.write(os.environ.get(rest, "-"))
    elif word == "cat":
        out.write(open(rest).read())
    elif word == "exit":
        out.flush(); sys.exit(int(rest))
    elif word == "hang":
        time.sleep(1000)
    else:
        out.write(word)
    out.flush()
'''


class RunnerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.binary = os.path.join(cls.folder.name, "stand-in")
        Path(cls.binary).write_text(f"#!{sys.executable}\nBANNER = {run_cases.BANNER!r}\n{STAND_IN}")
        os.chmod(cls.binary, stat.S_IRWXU)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_text(self, text, differences=None):
        """Runs a cases file's text, with the text of a differences file when
        given; returns (exit status, printed report)."""
        path = Path(self.folder.name, "t.scm-cases")
        path.write_text(text)
        arguments = ["--binary", self.binary, str(path)]
        if differences is not None:
            listed = Path(self.folder.name, "differences.txt")
            listed.write_text(differences)
            arguments += ["--differences", str(listed)]
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            status = run_cases.main(arguments)
        return status, printed.getvalue()

    def test_cases_that_must_pass(self):
        table = {
            "values: one line a value, the last line end dropped":
                "compare: values\n--- input\n1\n2\n--- output\n1\n2\n",
            "exact: the banner, each prompt and the final line end":
                "--- input\n1\n--- output\n@BANNER@\n> 1\n> \n",
            "after-banner: everything after the banner":
                "compare: after-banner\n--- input\n7\n--- output\n\n> 7\n> \n",
            "standard error merged in the order written":
                "compare: values\n--- input\nerr\n--- output\naError: bad\n  x\nhappened in: y\nb\n",
            "a fresh directory holding only the case's files":
                "compare: values\n--- file tolvane.ini\n(x)\n--- file b.txt\nB\n"
                "--- input\nls\ncat tolvane.ini\n--- output\nb.txt tolvane.ini\n(x)\n",
            "arguments split like a shell":
                "args: -t 'a b' c\ncompare: values\n--- input\nargs\n--- output\n-t|a b|c\n",
            "the exit status":
                "status: 3\ncompare: values\n--- input\n5\nexit 3\n--- output\n5\n\n",
            "no line end: the banner alone":
                "--- input\nexit 0\n--- output\n@BANNER@\n> \n\\ no line end\n",
            "end: keeps blank lines, in a file and in the output":
                "compare: values\n--- file f\nx\n\n\\ end\n--- input\ncat f\n--- output\nx\n\n\\ end\n",
        }
        text = "".join(f"=== {name}\n{body}\n" for name, body in table.items())
        status, printed = self.run_text(text)
        self.assertEqual(printed, f"{len(table)} passed, 0 failed\n")
        self.assertEqual(status, 0)

    def test_failures_are_reported_with_a_readable_diff(self):
        table = [
            ("--- input\n1\n--- output\n@BANNER@\n> 2\n> \n",
             ["-> 2\\n", "+> 1\\n"]),
            ("status: 1\ncompare: values\n--- input\n--- output\n", ["exit status 0, expected 1"]),
            ("--- input\nexit 0\n--- output\n@BANNER@\n> \n",
             ["-> \\n", "+>    (no line end)"]),
            ("compare: values\n--- input\nexit 9\n--- output\n",
             ["exit status 9, expected 0"]),
        ]
        for body, shown in table:
            with self.subTest(body=body):
                status, printed = self.run_text(f"=== case\n{body}")
                self.assertEqual(status, 1)
                self.assertTrue(printed.endswith("0 passed, 1 failed\n"), printed)
                for line in shown:
                    self.assertIn(line, printed.split("\n") + [s.strip() for s in printed.split("\n")])

    def test_a_missing_banner_fails_in_the_banner_modes(self):
        for mode in ("after-banner", "values"):
            with self.subTest(mode=mode):
                status, printed = self.run_text(f"=== case\nargs: -x\ncompare: {mode}\n--- output\n")
                self.assertEqual(status, 1)
                self.assertIn("does not start with the banner", printed)

    def test_a_hanging_run_is_stopped_and_fails(self):
        started = time.monotonic()
        status, printed = self.run_text("=== hangs\ntimeout: 1\n--- input\nhang\n--- output\n")
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(status, 1)
        self.assertIn("timed out after 1 s", printed)

    def test_skipped_cases_are_counted(self):
        status, printed = self.run_text("=== later\nskip: not yet\n--- output\nx\n")
        self.assertEqual(status, 0)
        self.assertTrue(printed.endswith("0 passed, 0 failed, 1 skipped\n"), printed)

    def test_listed_differences_must_differ(self):
        cases = ("=== same\ncompare: values\n--- input\n1\n--- output\n1\n"
                 "=== other\ncompare: values\n--- input\n1\n--- output\n2\n")
        table = [
            # (differences file, exit status, what the report must hold)
            ("reason: no such device here\nt: other\n", 0, "t.scm-cases:7): differs as listed: "
             "no such device here"),
            ("reason: r\nt: same\nt: other\n", 1, "t.scm-cases:1)\n    listed as a difference, "
             "but passes"),
            ("reason: r\nt: gone\n", 2, "error: "),
            ("reason: r\nnowhere: other\n", 2, "error: "),
            ("t: other\n", 2, "error: "),
            ("reason:\nt: other\n", 2, "error: "),
        ]
        for differences, expected_status, report in table:
            with self.subTest(differences=differences):
                status, printed = self.run_text(cases, differences)
                self.assertEqual(status, expected_status, printed)
                self.assertIn(report, printed)

    def test_env_adds_variables_to_the_run(self):
        status, printed = self.run_text(
            "=== set\nenv: A=1 'B=x y'\ncompare: values\n--- input\nenv A\nenv B\n--- output\n1\nx y\n"
            "=== unset\ncompare: values\n--- input\nenv A\n--- output\n-\n")
        self.assertEqual(status, 0, printed)

    def test_malformed_files_are_refused(self):
        table = [
            "=== a\nwhat: 1\n",
            "=== a\ncompare: loose\n",
            "=== a\nstatus: one\n",
            "=== a\nenv: A\n",
            "--- input\n",
            "=== a\n--- inptu\n",
            "=== a\n--- file ../x\n",
            "=== a\n=== a\n",
        ]
        for text in table:
            with self.subTest(text=text):
                status, printed = self.run_text(text)
                self.assertEqual(status, 2)
                self.assertTrue(printed.startswith("error: "), printed)


if __name__ == "__main__":
    unittest.main()
