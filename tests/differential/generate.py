#!/usr/bin/env python3
"""Random Scheme programs aimed at the interpreter loop's fast paths.

Each program is a list of top-level forms built from a grammar of what the
translated code, the frame pools and the frame cache take short cuts for:
procedures and closures whose bodies nest LETs, LET*s and directly called
lambdas in tail and non-tail position, read and SET! variables of every
enclosing frame, compare and add through the fused forms, and call one
another with nothing allocated between the calls; and, in the mixed shape,
everything that can keep a frame or change what a call means: CALL/CC
escapes and re-entries (also inside MAP, FOR-EACH and APPLY), THE-ENVIRONMENT
with ACCESS and COMPILE, PROCEDURE-ENVIRONMENT and ENVIRONMENT-PARENT, DELAY
and FORCE, error and unbound-variable handlers, optional and rest
parameters, frames of 16 or more slots, nesting deeper than the frame
cache's depths, more live frames than the frame records hold, integers at
the edges of the immediates and of 32 bits, flonums, built-ins redefined and
restored, collections, and tracing for a moment.

Every program ends quickly: loops and recursion run a bounded number of
times, and a procedure calls only those defined before it (or itself, on a
counter that starts small).  In the overflow shape (never one of "any"),
procedures recurse without end until the value stack overflows, each level
counted, with the built-ins answered at the CALL where a level's stack is
deepest: the engines must stop at the same call.

    generate.py [--seed S] [--index I] [--shape frames|mixed|overflow|any]

writes program I of seed S, the same program the differential runner runs;

    generate.py --corpus tests/fuzz/corpus/engines --seed 1 --count 200

the seed corpus of the engines fuzz target.
"""

import argparse
import hashlib
import random
from pathlib import Path

SHAPES = ("frames", "mixed")
EVERY_SHAPE = SHAPES + ("overflow",)

# Integers at the edges that matter: the immediates end at plus and minus
# 2^20, the machine's integers wrap at 32 bits.
EDGE_INTEGERS = (1048575, 1048576, 1048577, -1048576, -1048577, 2147483647, -2147483648,
                 -2147483647, 1073741824, 65536)
FLONUMS = ("1.5", "-0.25", "2.", "1e10", "-3.75", "0.5")
NAMES = ("a", "b", "c", "x", "y", "z", "p", "q", "r", "s", "t", "u")
COMPARISONS = ("<", "=", ">")
CALLED_COMPARISONS = ("<=", ">=")


class Scope:
    """The frames around an expression, innermost first: each a list of
    (name, kind), kind "num" for a variable holding a number, "nil" for one
    bound to (), "fixed" for a loop counter that must not be assigned."""

    def __init__(self, frames=()):
        self.frames = [list(f) for f in frames]

    def inner(self, frame):
        return Scope([list(frame)] + self.frames)

    def kind_of(self, name):
        for frame in self.frames:
            for n, k in reversed(frame):
                if n == name:
                    return k
        return None

    def visible(self, kinds):
        seen = set()
        found = []
        for depth, frame in enumerate(self.frames):
            for n, _ in frame:
                if n not in seen:
                    seen.add(n)
                    if self.kind_of(n) in kinds:
                        found.append((depth, n))
        return found


class Generator:
    def __init__(self, rng, shape):
        self.rng = rng
        self.shape = shape
        self.mixed = shape == "mixed"
        self.forms = []
        self.procs = []  # (name, required, optional, rest, recursive)
        self.counter = 0
        self.loops = 0  # loops around the expression being built

    def fresh(self, stem):
        self.counter += 1
        return f"{stem}{self.counter}"

    def chance(self, p):
        return self.rng.random() < p

    # Leaves.

    def literal(self):
        r = self.rng.random()
        if r < 0.7:
            return str(self.rng.randint(-3, 12))
        if r < 0.9 or not self.mixed:
            return str(self.rng.choice(EDGE_INTEGERS))
        return self.rng.choice(FLONUMS)

    def variable(self, scope):
        found = scope.visible(("num", "fixed"))
        if not found:
            return None
        # Outer frames are the cache's: lean towards them.
        deepest = max(d for d, _ in found)
        target = self.rng.randint(0, deepest)
        near = [n for d, n in found if d == target] or [n for _, n in found]
        return self.rng.choice(near)

    def operand(self, scope, depth):
        if depth <= 0 or self.chance(0.6):
            v = self.variable(scope)
            if v is not None and self.chance(0.75):
                return v
            return self.literal()
        return self.number(scope, depth - 1)

    # Numbers: every production gives a number.

    def number(self, scope, depth, tail=False):
        if depth <= 0:
            return self.operand(scope, 0)
        choices = [
            (4, self.arithmetic), (2, self.conditional), (2.5, self.let_form), (1, self.let_star),
            (1.5, self.lambda_call), (1, self.assignment), (1, self.cond_form),
            (0.7, self.vector_read), (0.15, self.deep_lets), (0.4, self.global_counter),
        ]
        if self.procs:
            choices.append((2.5, self.call))
        if self.loops < 2:
            choices += [(0.5, self.named_let), (0.3, self.while_loop)]
        if self.mixed:
            choices += [
                (0.4, self.escape), (0.25, self.reentry), (0.3, self.in_map), (0.2, self.in_for_each),
                (0.25, self.in_apply), (0.3, self.environment_form), (0.3, self.promise),
                (0.2, self.local_closure), (0.1, self.big_let),
                (0.3, self.allocating), (0.05, self.collection),
            ]
        total = sum(w for w, _ in choices)
        pick = self.rng.uniform(0, total)
        for w, production in choices:
            pick -= w
            if pick <= 0:
                return production(scope, depth, tail)
        return self.operand(scope, depth)

    def arithmetic(self, scope, depth, tail):
        r = self.rng.random()
        if r < 0.06:
            return f"({self.rng.choice(('1+', '-1+'))} {self.operand(scope, depth - 1)})"
        if r < 0.08:
            return f"(+ (vector-length gv) {self.operand(scope, depth - 1)})"
        if r < 0.11:
            # A divisor of 0 only where errors are in the grammar.
            divisor = self.operand(scope, depth - 1) if self.mixed else self.rng.choice(("3", "4", "7", "-5"))
            return f"(remainder {self.operand(scope, depth - 1)} {divisor})"
        op = self.rng.choice(("+", "+", "-", "-", "*") if self.mixed else ("+", "+", "-"))
        return f"({op} {self.operand(scope, depth - 1)} {self.operand(scope, depth - 1)})"

    def test(self, scope, depth):
        a, b = self.operand(scope, depth - 1), self.operand(scope, depth - 1)
        r = self.rng.random()
        if r < 0.45:
            return f"({self.rng.choice(COMPARISONS)} {a} {b})"
        if r < 0.6:
            return f"(not ({self.rng.choice(COMPARISONS)} {a} {b}))"
        if r < 0.72:
            return f"({self.rng.choice(CALLED_COMPARISONS)} {a} {b})"
        if r < 0.74:
            return f"({self.rng.choice(('zero?', 'pair?'))} {a})"
        if r < 0.76:
            # A comparison's value kept, not branched on.
            return f"(eq? ({self.rng.choice(COMPARISONS)} {a} {b}) '())"
        if r < 0.8:
            return f"(eq? {a} {b})"
        if r < 0.86:
            nils = scope.visible(("nil",))
            return f"(null? {self.rng.choice(nils)[1]})" if nils else f"(null? {a})"
        # A test in a LET of its own: the shape that found the cache's fault.
        name = self.rng.choice(NAMES)
        inner = scope.inner([(name, "num")])
        return f"(let (({name} {a})) ({self.rng.choice(COMPARISONS)} {self.operand(inner, 0)} {name}))"

    def conditional(self, scope, depth, tail):
        return (f"(if {self.test(scope, depth)} {self.number(scope, depth - 1, tail)} "
                f"{self.number(scope, depth - 1, tail)})")

    def cond_form(self, scope, depth, tail):
        clauses = " ".join(f"({self.test(scope, depth)} {self.number(scope, depth - 1, tail)})"
                           for _ in range(self.rng.randint(1, 2)))
        return f"(cond {clauses} (else {self.number(scope, depth - 1, tail)}))"

    def bindings(self, scope, depth, count, sequential):
        """A frame's bindings: (name, kind, value text or None for one bound to ())."""
        bound = []
        for _ in range(count):
            name = self.rng.choice(NAMES)
            seen = scope.inner([(n, k) for n, k, _ in bound]) if sequential else scope
            if self.chance(0.1):
                bound.append((name, "nil", None))
            else:
                bound.append((name, "num", self.number(seen, depth - 1)))
        return bound

    def binding_texts(self, bound):
        return " ".join(f"({n} {v})" if v is not None else self.rng.choice((n, f"({n})")) for n, _, v in bound)

    def wrap(self, text, tail):
        """Puts a form in non-tail position, or leaves it where it is."""
        if tail and self.chance(0.5):
            return text
        return f"(+ {self.literal() if self.chance(0.3) else 0} {text})"

    def let_form(self, scope, depth, tail, count=None):
        bound = self.bindings(scope, depth, count or self.rng.randint(1, 4), False)
        inner = scope.inner([(n, k) for n, k, _ in bound])
        core = self.body(inner, depth - 1, True) if self.chance(0.5) else self.number(inner, depth - 1, True)
        return self.wrap(f"(let ({self.binding_texts(bound)}) {core})", tail)

    def let_star(self, scope, depth, tail):
        bound = self.bindings(scope, depth, self.rng.randint(0, 3), True)
        inner = scope.inner([(n, k) for n, k, _ in bound]) if bound else scope
        return self.wrap(f"(let* ({self.binding_texts(bound)}) {self.body(inner, depth - 1)})", tail)

    def lambda_call(self, scope, depth, tail):
        bound = self.bindings(scope, depth, self.rng.randint(1, 4), False)
        names = " ".join(n for n, _, _ in bound)
        values = " ".join(v if v is not None else "'()" for _, _, v in bound)
        inner = scope.inner([(n, k) for n, k, _ in bound])
        return self.wrap(f"((lambda ({names}) {self.body(inner, depth - 1, True)}) {values})", tail)

    def body(self, scope, depth, defines=False):
        """A body: some assignments or calls for their effect, then a number.
        With defines, the top of a procedure's or a LET's body: it may
        define local variables first, which makes the frame larger than its
        bindings (the prologue that leaves slots to clear)."""
        parts = []
        if defines and self.chance(0.2):
            for _ in range(self.rng.randint(1, 2)):
                name = self.rng.choice(NAMES)
                parts.append(f"(define {name} {self.number(scope, depth - 1)})")
                scope.frames[0].append((name, "num"))
        for _ in range(self.rng.randint(0, 2)):
            parts.append(self.assignment(scope, depth, False) if self.chance(0.7)
                         else self.number(scope, depth))
        parts.append(self.number(scope, depth, True))
        return " ".join(parts)

    def assignment(self, scope, depth, tail):
        targets = scope.visible(("num",))
        if not targets:
            return self.arithmetic(scope, depth, tail)
        _, name = self.rng.choice(targets)
        value = self.number(scope, depth - 1)
        if self.chance(0.5):
            return f"(begin (set! {name} {value}) {name})"
        return f"(begin (set! {name} {value}) {self.operand(scope, depth - 1)})"

    def vector_read(self, scope, depth, tail):
        index = self.rng.randint(0, 4)
        if self.chance(0.4):
            return f"(begin (vector-set! gv {index} {self.operand(scope, depth - 1)}) (vector-ref gv {index}))"
        return f"(vector-ref gv {index})"

    def global_counter(self, scope, depth, tail):
        if self.chance(0.5):
            return f"(begin (set! gn (+ gn {self.operand(scope, depth - 1)})) gn)"
        return f"(+ gn {self.operand(scope, depth - 1)})"

    def arguments(self, scope, depth, count):
        return [self.operand(scope, depth - 1) if self.chance(0.7) else self.number(scope, depth - 1)
                for _ in range(count)]

    def call_text(self, proc, args):
        name, required, optional, rest, recursive = proc
        if recursive:
            args = [str(self.rng.randint(0, 5))] + args[1:]
        return f"({name}{''.join(' ' + a for a in args)})"

    def call(self, scope, depth, tail):
        proc = self.rng.choice(self.procs)
        _, required, optional, rest, _ = proc
        count = required + self.rng.randint(0, optional) + (self.rng.randint(0, 2) if rest else 0)
        return self.call_text(proc, self.arguments(scope, depth, count))

    def loop_parts(self, scope, depth, stem):
        """A counter, an accumulator, a limit of at most four rounds and the step
        added to the accumulator each round."""
        counter, acc = self.fresh(stem), self.rng.choice(NAMES)
        limit = self.rng.randint(0, 4)
        self.loops += 1
        step = self.number(scope.inner([(counter, "fixed"), (acc, "num")]), depth - 1)
        self.loops -= 1
        return counter, acc, limit, step

    def named_let(self, scope, depth, tail):
        loop = self.fresh("loop")
        counter, acc, limit, step = self.loop_parts(scope, depth, "i")
        return self.wrap(f"(let {loop} (({counter} 0) ({acc} {self.operand(scope, depth - 1)})) "
                         f"(if (< {counter} {limit}) ({loop} (+ {counter} 1) (+ {acc} {step})) {acc}))", tail)

    def while_loop(self, scope, depth, tail):
        counter, acc, limit, step = self.loop_parts(scope, depth, "w")
        return self.wrap(f"(let (({counter} 0) ({acc} {self.operand(scope, depth - 1)})) "
                         f"(while (< {counter} {limit}) (set! {acc} (+ {acc} {step})) "
                         f"(set! {counter} (+ {counter} 1))) {acc})", tail)

    # The mixed shape's productions.

    def escape(self, scope, depth, tail):
        k = self.fresh("k")
        inner = scope.inner([(k, "proc")])
        return (f"(call/cc (lambda ({k}) (+ {self.operand(inner, depth - 1)} "
                f"(if {self.test(inner, depth)} ({k} {self.number(inner, depth - 1)}) "
                f"{self.number(inner, depth - 1)}))))")

    def reentry(self, scope, depth, tail):
        n, k, v = self.fresh("n"), self.fresh("k"), self.rng.choice(NAMES)
        start = self.number(scope.inner([(n, "fixed"), (k, "nil")]), depth - 1)
        inner = scope.inner([(n, "fixed"), (k, "nil")]).inner([(v, "num")])
        return (f"(let (({n} 0) ({k} '())) (let (({v} (call/cc (lambda (cc) (set! {k} cc) {start})))) "
                f"(set! {n} (+ {n} 1)) (if (< {n} 3) ({k} (+ {v} {n})) {self.number(inner, depth - 1)})))")

    def element_list(self, scope, depth):
        return f"(list {' '.join(self.arguments(scope, depth, self.rng.randint(1, 4)))})"

    def in_map(self, scope, depth, tail):
        x = self.rng.choice(NAMES)
        inner = scope.inner([(x, "num")])
        if self.chance(0.5):
            k = self.fresh("k")
            body = (f"(call/cc (lambda ({k}) (if {self.test(inner, depth)} ({k} {self.number(inner, depth - 1)}) "
                    f"{self.number(inner, depth - 1)})))")
            return f"(apply + (map (lambda ({x}) {body}) {self.element_list(scope, depth)}))"
        n, k, r = self.fresh("n"), self.fresh("k"), self.fresh("r")
        body = f"(call/cc (lambda (cc) (if (= {x} 2) (set! {k} cc)) {self.number(inner, depth - 1)}))"
        return (f"(let (({n} 0) ({k} '())) (let (({r} (map (lambda ({x}) {body}) (list 1 2 3)))) "
                f"(set! {n} (+ {n} 1)) (if (and (< {n} 3) {k}) ({k} (* {n} 10)) (apply + {r}))))")

    def in_for_each(self, scope, depth, tail):
        x, acc, k = self.rng.choice(NAMES), self.fresh("acc"), self.fresh("k")
        inner = scope.inner([(acc, "num")]).inner([(x, "num")])
        if self.chance(0.5):
            body = (f"(set! {acc} (+ {acc} (call/cc (lambda ({k}) (if {self.test(inner, depth)} "
                    f"({k} {self.number(inner, depth - 1)}) {x})))))")
            return f"(let (({acc} 0)) (for-each (lambda ({x}) {body}) {self.element_list(scope, depth)}) {acc})"
        n = self.fresh("n")
        body = f"(set! {acc} (+ {acc} (call/cc (lambda (cc) (if (= {x} 1) (set! {k} cc)) {x}))))"
        return (f"(let (({n} 0) ({k} '()) ({acc} 0)) (for-each (lambda ({x}) {body}) (list 1 2 3)) "
                f"(set! {n} (+ {n} 1)) (if (and (< {n} 3) {k}) ({k} {n}) {acc}))")

    def in_apply(self, scope, depth, tail):
        a, b = self.rng.sample(NAMES, 2)
        inner = scope.inner([(a, "num"), (b, "num")])
        args = self.element_list(scope, depth) if self.chance(0.3) else f"(list {' '.join(self.arguments(scope, depth, 2))})"
        if args.count(" ") != 2:
            args = f"(list {' '.join(self.arguments(scope, depth, 2))})"
        if self.chance(0.5):
            k = self.fresh("k")
            return (f"(call/cc (lambda ({k}) (apply (lambda ({a} {b}) (+ 1 ({k} {self.number(inner, depth - 1)}))) "
                    f"{args})))")
        if self.chance(0.25):
            # Re-entered after APPLY has returned.
            n, k, v = self.fresh("n"), self.fresh("k"), self.rng.choice(NAMES)
            body = f"(call/cc (lambda (cc) (set! {k} cc) {self.number(inner, depth - 1)}))"
            after = self.number(scope.inner([(v, "num")]), depth - 1)
            return (f"(let (({n} 0) ({k} '())) (let (({v} (apply (lambda ({a} {b}) {body}) {args}))) "
                    f"(set! {n} (+ {n} 1)) (if (< {n} 3) ({k} (+ {v} {n})) {after})))")
        if self.procs and self.chance(0.5):
            proc = self.rng.choice(self.procs)
            name, required, optional, rest, recursive = proc
            values = self.arguments(scope, depth, required + optional)
            if recursive:
                values[0] = str(self.rng.randint(0, 4))
            return f"(apply {name} (list {' '.join(values)}))"
        return f"(apply (lambda ({a} {b}) {self.body(inner, depth - 1)}) {args})"

    def environment_form(self, scope, depth, tail):
        x, y = self.rng.sample(NAMES, 2)
        e = self.fresh("e")
        inner = scope.inner([(x, "num")])
        r = self.rng.random()
        if r < 0.3:
            return (f"(let (({x} {self.operand(scope, depth - 1)})) (let (({e} (the-environment))) "
                    f"(+ (access {x} {e}) ((compile '(+ {x} 1) {e})))))")
        if r < 0.5:
            return (f"(let (({x} {self.operand(scope, depth - 1)})) (let (({e} (the-environment))) "
                    f"(set! (access {x} {e}) {self.number(inner, depth - 1)}) {x}))")
        if r < 0.7:
            deeper = inner.inner([(y, "num")])
            return (f"(let (({x} {self.operand(scope, depth - 1)})) (let (({y} {self.operand(inner, depth - 1)})) "
                    f"(+ (access {x} (environment-parent (the-environment))) {self.number(deeper, depth - 1)})))")
        if r < 0.85:
            g = self.fresh("g")
            return (f"(let (({x} {self.operand(scope, depth - 1)})) (let (({g} (lambda () {x}))) "
                    f"(set! {x} (+ {x} 1)) (+ (access {x} (procedure-environment {g})) ({g}))))")
        if r < 0.93:
            # EVAL compiles in the global environment: the variable's value goes in as a literal.
            return f"(let (({x} {self.operand(scope, depth - 1)})) (eval (list '+ {x} (list 'quote {x}))))"
        return f"(length (environment-bindings (the-environment)))"

    def promise(self, scope, depth, tail):
        pr = self.fresh("pr")
        targets = scope.visible(("num",))
        if targets and self.chance(0.5):
            _, v = self.rng.choice(targets)
            return (f"(let (({pr} (delay (begin (set! {v} (+ {v} 1)) {v})))) "
                    f"(+ (force {pr}) (+ (force {pr}) {v})))")
        return f"(let (({pr} (delay {self.number(scope, depth - 1)}))) (+ (force {pr}) (force {pr})))"

    def local_closure(self, scope, depth, tail):
        g, z = self.fresh("g"), self.rng.choice(NAMES)
        body = self.number(scope.inner([(z, "num")]), depth - 1)
        outer = scope.inner([(g, "proc")])
        return (f"(let (({g} (lambda ({z}) {body}))) "
                f"(+ ({g} {self.operand(outer, depth - 1)}) ({g} {self.operand(outer, depth - 1)})))")

    def deep_lets(self, scope, depth, tail):
        """Nesting beyond the frame cache's depths, read from the innermost."""
        count = self.rng.randint(8, 12)
        inner = scope
        opening = []
        for _ in range(count):
            name = self.rng.choice(NAMES)
            opening.append(f"(+ 0 (let (({name} {self.operand(inner, 0)}))" if self.chance(0.7)
                           else f"(let (({name} {self.operand(inner, 0)}))")
            inner = inner.inner([(name, "num")])
        core = self.number(inner, min(depth, 3), True)
        closing = "".join("))" if o.startswith("(+") else ")" for o in opening)
        return " ".join(opening) + " " + core + closing

    def big_let(self, scope, depth, tail):
        return self.let_form(scope, min(depth, 2), tail, count=self.rng.randint(16, 20))

    def allocating(self, scope, depth, tail):
        what = self.rng.choice(("(cons 1 2)", "(list 1 2 3)", "(make-vector 3)", "(string-append \"a\" \"b\")"))
        return f"(begin {what} {self.number(scope, depth - 1, tail)})"

    def collection(self, scope, depth, tail):
        return f"(begin (gc) {self.number(scope, depth - 1, tail)})"

    # Top-level forms.

    def parameters(self):
        if self.mixed and self.chance(0.08):
            count = self.rng.randint(16, 18)
            return [f"a{i}" for i in range(1, count + 1)], 0, False
        names = self.rng.sample(NAMES, self.rng.randint(0, 5))
        optional = 0
        rest = False
        if self.mixed and names and self.chance(0.2):
            optional = self.rng.randint(0, min(2, len(names)))
            rest = self.chance(0.5)
        return names, optional, rest

    def define_procedure(self):
        name = self.fresh("f")
        names, optional, rest = self.parameters()
        required = len(names) - optional
        recursive = required > 0 and self.chance(0.25)
        if recursive:
            names[0] = "n"
        frame = [(n, "fixed" if recursive and i == 0 else "num") for i, n in enumerate(names)]
        rest_name = None
        if rest:
            rest_name = self.rng.choice([n for n in NAMES if n not in names] or ["more"])
            frame.append((rest_name, "nil"))
        scope = Scope([frame])
        text = " ".join(names[:required])
        if optional:
            # An optional parameter left out holds the default object: give it a number.
            text += " #!optional " + " ".join(names[required:])
        if rest:
            text += (" . " if self.chance(0.5) else " #!rest ") + rest_name
        depth = self.rng.randint(2, 4 if self.mixed else 5)
        defaults = "".join(f"(if (default-object? {n}) (set! {n} {self.literal()})) " for n in names[required:])
        body = self.body(scope, depth, not rest and not recursive)
        if rest:
            body = f"(+ (length {rest_name}) {body})"
        if recursive:
            others = " ".join(self.arguments(scope, 1, required - 1))
            step = f"({name} (- n 1){' ' + others if others else ''})"
            body = f"(if (< n 1) {self.operand(scope, 1)} (+ {step} {body}))"
        self.forms.append(f"(define ({name} {text}) {defaults}{body})".replace("( ", "(").replace(" )", ")"))
        self.procs.append((name, required, optional, rest, recursive))

    def define_closure(self):
        maker, made = self.fresh("mk"), self.fresh("cl")
        outer = self.rng.sample(NAMES, self.rng.randint(1, 3))
        inner = self.rng.sample(NAMES, self.rng.randint(0, 3))
        scope = Scope([[(n, "num") for n in outer]])
        prefix, suffix = "", ""
        if self.chance(0.4):
            s = self.rng.choice(NAMES)
            prefix, suffix = f"(let (({s} {self.operand(scope, 0)})) ", ")"
            scope = scope.inner([(s, "num")])
        body = self.body(scope.inner([(n, "num") for n in inner]), self.rng.randint(2, 4), True)
        self.forms.append(f"(define ({maker} {' '.join(outer)}) {prefix}(lambda ({' '.join(inner)}) {body}){suffix})")
        for _ in range(self.rng.randint(1, 2)):
            name = self.fresh("p")
            self.forms.append(f"(define {name} ({maker} {' '.join(self.literal() for _ in outer)}))")
            self.procs.append((name, len(inner), 0, False, False))

    def calls(self):
        """Calls of the procedures defined so far, combined only at the end."""
        picked = [self.rng.choice(self.procs) for _ in range(self.rng.randint(2, 6))]
        texts = []
        for proc in picked:
            _, required, optional, rest, _ = proc
            texts.append(self.call_text(proc, [self.literal() for _ in range(required + optional)]))
        if self.chance(0.7):
            return f"(list {' '.join(texts)})"
        combined = texts[0]
        for t in texts[1:]:
            combined = f"(+ {t} {combined})"
        return combined

    def special_top_level(self):
        r = self.rng.random()
        proc = self.rng.choice(self.procs) if self.procs else None
        if r < 0.15:
            h = self.fresh("eh")
            ending = self.rng.choice(("(reset)", "(display (environment-bindings env))", "'handled"))
            self.forms.append(f"(define ({h} code env) (display \"caught \") {ending})")
            self.forms.append(f"(set! *error-handler* {h})")
            self.forms.append(self.faulty())
            self.forms.append("(set! *error-handler* '())")
        elif r < 0.25:
            ek, h = self.fresh("ek"), self.fresh("eh")
            self.forms.append(f"(define {ek} '())")
            self.forms.append(f"(define ({h} code env) ({ek} 99))")
            self.forms.append(f"(set! *error-handler* {h})")
            self.forms.append(f"(+ 1 (call/cc (lambda (k) (set! {ek} k) {self.faulty()})))")
            self.forms.append("(set! *error-handler* '())")
        elif r < 0.35:
            self.forms.append(self.faulty())
        elif r < 0.45:
            name = self.fresh("unbound")
            self.forms.append(f"(set! *unbound-handler* (lambda (s k) (set-symbol-value! s {self.literal()})))")
            self.forms.append(f"((lambda (a) (+ 0 (let ((b {name})) (+ a b)))) {self.literal()})")
            self.forms.append("(set! *unbound-handler* '())")
        elif r < 0.6:
            # A built-in redefined and given back, around calls compiled for it.
            old, builtin = self.fresh("saved"), self.rng.choice(("vector-ref", "<=", ">=", "vector-set!"))
            stand_in = {"vector-ref": "car", "<=": ">", ">=": "<", "vector-set!": "list"}[builtin]
            self.forms.append(f"(define {old} {builtin})")
            self.forms.append(f"(define {builtin} {stand_in})")
            use = {"vector-ref": "(vector-ref (list 4 5))", "<=": "(<= 1 2)", ">=": "(>= 1 2)",
                   "vector-set!": "(vector-set! 1 2 3)"}[builtin]
            self.forms.append(use)
            if self.procs:
                self.forms.append(self.calls())
            self.forms.append(f"(define {builtin} {old})")
        elif r < 0.7:
            self.deep_recursion()
        elif r < 0.74 and proc is not None:
            # A procedure redefined as another that takes as many arguments,
            # under the callers compiled for the first.
            name, required, optional, rest, recursive = proc
            # Only one defined before it: those call only procedures defined before them.
            earlier = self.procs[:self.procs.index(proc)]
            others = [p for p in earlier if p[1:4] == proc[1:4] and not p[4]]
            if others and not recursive:
                self.forms.append(f"(define {name} {self.rng.choice(others)[0]})")
                self.forms.append(self.calls())
        elif r < 0.8 and proc is not None:
            # Tracing for a moment: one call of a procedure, with small arguments.
            _, required, optional, rest, recursive = proc
            args = [str(self.rng.randint(0, 1)) for _ in range(required)]
            self.forms.append("(trace-on)")
            self.forms.append(f"({proc[0]}{''.join(' ' + a for a in args)})")
            self.forms.append("(trace-off)")
        else:
            scope = Scope([[("a", "num"), ("b", "num")]])
            self.forms.append(f"((lambda (a b) {self.body(scope, 4)}) {self.literal()} {self.literal()})")

    def deep_recursion(self):
        """A recursion not in tail position through LETs, LET*s and lambdas
        called directly: deep enough for more live frames than the frame
        records hold, or far too deep for the value stack."""
        name = self.fresh("deep")
        call = f"({name} (- x 1))" if self.chance(0.7) else f"({name} (- x 1) (let* ((s x) (t 10)) 3))"
        wrappers = ("(let ((x x)) {})", "(let* ((s x) (x s)) {})", "((lambda (x) {}) x)",
                    "(+ 0 (let ((x x) (y 1)) {}))", "(let ((y 2) (x x)) (+ y {}))")
        body = call
        for _ in range(self.rng.randint(0, 3)):
            body = self.rng.choice(wrappers).format(body)
        self.forms.append(f"(define ({name} n #!optional b) (if (<= n 0) 0 (let ((x n)) (+ 1 {body}))))")
        depth = self.rng.randint(1030, 1200) if self.chance(0.6) else 100000
        self.forms.append(f"({name} {depth})")

    def faulty(self):
        """A top-level form whose error lies deep in nested frames."""
        fault = self.rng.choice(("(car x)", "(vector-ref gv 9)", "(error \"bad:\" x)", "(+ x 'y)",
                                 "(undefined-procedure x)"))
        return (f"((lambda (x) (+ 0 (let ((y (+ x 1))) (+ y (let ((z 2)) (+ z {fault})))))) "
                f"{self.literal()})")

    def define_deep(self):
        """A recursion that never ends but in the value stack's overflow,
        counting its levels in gn: around the call of itself, built-ins
        answered in place (a comparison, VECTOR-REF, REMAINDER) and the
        grammar's numbers."""
        name = self.fresh("deep")
        scope = Scope([[("n", "fixed")]])
        body = self.number(scope, self.rng.randint(1, 3))
        a, b = self.operand(scope, 1), self.operand(scope, 1)
        comparison = self.rng.choice(CALLED_COMPARISONS)
        # The argument of the call of itself, where a level's stack is
        # deepest: built-ins answered in place among the pushes there.
        step = self.rng.choice((
            f"({name} n)", f"({name} (+ n 1))", f"({name} (remainder (+ n {a}) 7))",
            f"({name} (- n (if ({comparison} n {b}) 1 2)))", f"({name} (+ n (remainder {a} 3)))",
            f"({name} (+ n (vector-ref gv (remainder n 5))))",
            f"({name} (+ n (vector-ref gv 1) (if ({comparison} {a} n) 0 1)))",
        ))
        # Entries pushed under it, so that the stack ends at every place.
        for _ in range(self.rng.randint(0, 3)):
            step = f"(+ {self.rng.randint(0, 3)} {step})"
        around = self.rng.choice((
            f"(+ {body} {step})",
            f"(+ {step} {body})",
            f"(- {step} (if ({self.rng.choice(CALLED_COMPARISONS)} {a} {b}) 1 2))",
            f"(+ 1 ({name} (+ n (vector-ref gv (remainder (+ 5 (remainder {a} 5)) 5)))))",
            f"(+ (vector-ref gv (remainder (+ 5 (remainder {a} 5)) 5)) {step})",
            f"(if ({self.rng.choice(CALLED_COMPARISONS)} {a} {b}) (+ 1 {step}) (+ {body} {step}))",
        ))
        self.forms.append(f"(define ({name} n) (set! gn (+ gn 1)) {around})")
        self.forms.append("(set! gn 0)")
        self.forms.append(f"({name} {self.rng.randint(-3, 12)})")
        self.forms.append("gn")

    def program(self):
        self.forms.append("(define gv (vector 1 2 3 4 5))")
        self.forms.append("(define gn 0)")
        if self.shape == "overflow":
            for _ in range(self.rng.randint(0, 2)):
                self.define_procedure()
            for _ in range(self.rng.randint(1, 3)):
                self.define_deep()
            return self.forms
        for _ in range(self.rng.randint(2, 6)):
            if self.chance(0.3):
                self.define_closure()
            else:
                self.define_procedure()
            if self.chance(0.3):
                self.forms.append(self.calls())
            if self.mixed and self.chance(0.35):
                self.special_top_level()
        for _ in range(self.rng.randint(1, 3)):
            self.forms.append(self.calls())
        return self.forms


def generate(seed, index, shape="any"):
    """Program `index` of `seed`: a list of top-level forms."""
    rng = random.Random(f"{seed}:{index}")
    if shape == "any":
        shape = SHAPES[rng.randrange(len(SHAPES))]
    return Generator(rng, shape).program()


def program_text(forms):
    return "".join(form + "\n" for form in forms)


def write_corpus(folder, seed, count, most_bytes):
    """The first `count` programs of `seed` no longer than `most_bytes`, as
    files named by the SHA-1 of their text, as libFuzzer names its inputs."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    index = written = 0
    while written < count:
        text = program_text(generate(seed, index))
        index += 1
        if len(text) <= most_bytes:
            (folder / hashlib.sha1(text.encode()).hexdigest()).write_text(text)
            written += 1


def main():
    parser = argparse.ArgumentParser(description="Writes one generated program, or a fuzz corpus of them.")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--index", type=int, default=0)
    parser.add_argument("--shape", choices=EVERY_SHAPE + ("any",), default="any")
    parser.add_argument("--corpus", help="a folder to write --count programs of any shape into")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--most-bytes", type=int, default=3000, help="the longest program of the corpus")
    options = parser.parse_args()
    if options.corpus:
        write_corpus(options.corpus, options.seed, options.count, options.most_bytes)
    else:
        print(program_text(generate(options.seed, options.index, options.shape)), end="")


if __name__ == "__main__":
    main()
