#!/usr/bin/env python3
"""The differential runner against stand-in binaries: addresses that differ
between the engines pass, any other difference fails with a report whose
smallest program still shows it, and a program that never ends fails."""

import contextlib
import io
import os
import stat
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import generate  # noqa: E402
import run_differential  # noqa: E402

# Echoes each line of the program after a prompt; the fast engine (no
# TOLVANE_ENGINE) changes what the MODE line below says.
STAND_IN = """#!/usr/bin/env python3
import os, sys, random
reference = os.environ.get("TOLVANE_ENGINE") == "reference"
for line in sys.stdin:
    MODE
"""


def stand_in(folder, body):
    path = Path(folder, "tolvane")
    path.write_text(STAND_IN.replace("MODE", body))
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return str(path)


def run(binary, *extra):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = run_differential.main(["--binary", binary, "--count", "3", "--seed", "4", *extra])
    return status, out.getvalue()


class RunnerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="differential-test-")
        self.failures = os.path.join(self.folder, "failures")

    def test_addresses_are_masked_alike(self):
        binary = stand_in(self.folder, 'print("> #<Procedure #%x> %s" % (random.randrange(1 << 20), line), end="")')
        status, out = run(binary, "--failures", self.failures)
        self.assertEqual(status, 0, out)
        self.assertTrue(out.endswith("3 passed, 0 failed\n"), out)

    def test_traced_code_names_are_masked_alike(self):
        binary = stand_in(self.folder, 'print("> %x:0009 04 04    LIT 04" % random.randrange(1 << 20))')
        self.assertEqual(run(binary, "--failures", self.failures)[0], 0)

    def test_a_difference_fails_with_the_smallest_program(self):
        # The fast engine gets the vector's definition wrong.
        binary = stand_in(self.folder, 'print("> " + (line.replace("vector", "list") if not reference else line), end="")')
        status, out = run(binary, "--failures", self.failures)
        self.assertEqual(status, 1)
        self.assertTrue(out.endswith("0 passed, 3 failed\n"), out)
        report = Path(self.failures, "seed4-program0.txt").read_text()
        smallest = report.split("--- smallest program\n")[1].split("\n--- ")[0]
        self.assertEqual(smallest.strip(), generate.generate(4, 0)[0])
        self.assertIn("(define gv (list 1 2 3 4 5))", report.split("--- fast output (status 0)\n")[1])

    def test_a_program_that_never_ends_fails(self):
        binary = stand_in(self.folder, 'import time; time.sleep(60)')
        status, out = run(binary, "--count", "1", "--timeout", "0.5", "--failures", self.failures)
        self.assertEqual(status, 1)
        self.assertIn("timed out", out)

    def test_coverage_needs_counts(self):
        binary = stand_in(self.folder, 'print(line, end="")')
        status, out = run(binary, "--require-coverage", "--failures", self.failures)
        self.assertEqual(status, 1)
        self.assertIn("no counts were written", out)


class GeneratorTest(unittest.TestCase):
    def test_the_same_seed_and_index_give_the_same_program(self):
        for shape in generate.EVERY_SHAPE:
            self.assertEqual(generate.generate(7, 3, shape), generate.generate(7, 3, shape))
        self.assertNotEqual(generate.generate(7, 3), generate.generate(7, 4))

    def test_parentheses_balance(self):
        for index in range(200):
            for form in generate.generate(9, index):
                depth = 0
                for c in form.replace('"a"', "").replace('"b"', ""):
                    depth += {"(": 1, ")": -1}.get(c, 0)
                    self.assertGreaterEqual(depth, 0, form)
                self.assertEqual(depth, 0, form)


if __name__ == "__main__":
    unittest.main()
