#!/usr/bin/env python3
"""Tests of check_reference.py's reading of the manual: the anchor rule, the
blocks and the transcripts, so that a fault in the checker cannot make the
manual's checks pass unseen."""

import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).parent))
import check_reference  # noqa: E402


class AnchorRule(unittest.TestCase):
    def test_names(self):
        cases = {
            "CONS": "cons", "NULL?": "null-p", "SET-CAR!": "set-car-bang", "CALL/CC": "call-slash-cc",
            "SYMBOL->STRING": "symbol-to-string", "LIST*": "list-star", "%CAR": "pct-car",
            "1+": "1-plus", "-1+": "minus-1-plus", "-": "minus", "+": "plus", "/": "slash",
            "<=": "lt-eq", "=": "eq", "EQ?": "eq-p", "STRING-CI>=?": "string-ci-gt-eq-p",
            "*PRINT-CASE*": "star-print-case-star", "%FOR-EACH1": "pct-for-each1", "LET*": "let-star",
        }
        for name, anchor in cases.items():
            self.assertEqual(check_reference.anchor_of(name), anchor, name)

    def test_every_builtin_has_its_own_anchor(self):
        names = check_reference.builtin_names() + check_reference.special_form_names()
        anchors = [check_reference.anchor_of(n) for n in names]
        self.assertEqual(len(set(anchors)), len(anchors))


MANUAL = '''text
```scheme file data.scm
(define x 1)
```

```scheme
> (define (f a)
    (list a ")" #\\( ; a comment (
     a))
f
> (display "(")
(#t
> (newline)

#t
> (exit)
```

```scheme unchecked
> (gc)
(1 2 3)
```
'''


class Blocks(unittest.TestCase):
    def test_kinds_and_the_files_of_a_transcript(self):
        blocks = check_reference.blocks_of(MANUAL)
        self.assertEqual([b.kind for b in blocks], ["file", "transcript", "unchecked"])
        self.assertEqual(blocks[1].files, {"data.scm": "(define x 1)\n"})

    def test_a_transcript_types_whole_expressions_and_expects_each_output(self):
        typed, printed = check_reference.transcript(check_reference.blocks_of(MANUAL)[1])
        self.assertEqual(typed, '(define (f a)\n    (list a ")" #\\( ; a comment (\n     a))\n'
                                '(display "(")\n(newline)\n(exit)\n')
        self.assertEqual(printed, "f\n(#t\n\n#t\n\n")

    def test_a_transcript_must_start_at_the_prompt(self):
        with self.assertRaises(ValueError):
            check_reference.transcript(check_reference.Block(1, "transcript", ["3", "> 3"]))

    def test_an_unknown_block_kind_is_refused(self):
        with self.assertRaises(ValueError):
            check_reference.blocks_of("```scheme skip\n> 1\n1\n```\n")

    def test_references_match_whatever_their_digits(self):
        self.assertEqual(check_reference.masked("#<Code #7eb4> #<Forced-promise #8d>"),
                         check_reference.masked("#<Code #1> #<Forced-promise #ffff>"))
        self.assertNotEqual(check_reference.masked("#<Code F>"), check_reference.masked("#<Code G>"))


if __name__ == "__main__":
    unittest.main()
