#!/usr/bin/env python3
"""Generated programs run on both engines of a testing binary, which must agree.

Each program of generate.py is piped to the binary twice, as the end-to-end
cases are (in a fresh empty folder, standard output and standard error
merged): once on the fast engine and once with TOLVANE_ENGINE=reference,
which runs the plain instructions only.  The two outputs and exit statuses
must be the same.  Addresses in printed objects (#<Procedure #7f3c>) and in
the code names of a trace are masked on both sides: the reference engine
takes every frame from the heap, where the fast one reuses pooled frames, so
later objects lie elsewhere.

On a difference the program and both outputs are written to the --failures
folder, with the smallest program found by dropping top-level forms while
the difference holds, which is also printed.  The closing line is "N passed, N failed"; the exit
status is 1 when a program failed.

With --against loop, the second run is the fast engine without machine code
(TOLVANE_NATIVE=0) instead of the reference engine, and each program ends by
printing the collector's figures, which must agree as well.

With --counts, the fast runs count the translated variants, the answers at
CALL and the frame-cache hits they ran (TOLVANE_ENGINE_COUNTS): the table of
totals is printed, and --require-coverage fails when any of them is zero
(FellOff, the end of the bytecode run past, is made only by hand-built code);
with --native-coverage only the native tier's own counts ("native:") must be
reached.

    run_differential.py --binary build/plain/tolvane [--count N] [--seed S] [--first I]
        [--shape frames|mixed|overflow|any] [-j N] [--failures DIR] [--against reference|loop]
        [--counts] [--require-coverage] [--native-coverage]
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import generate  # noqa: E402

ADDRESS = re.compile(r"#<([^<>#]*) #[0-9a-f]+>")
# A trace names anonymous code by its address; its first line follows the prompt.
TRACED_CODE_ADDRESS = re.compile(r"(?:^|(?<=> ))[0-9a-f]+:(?=[0-9a-f]{4} )", re.MULTILINE)
# Counts that no Scheme program can raise.
UNREACHABLE = {"FellOff": "bytecode run past its last byte; the compiler ends all code with RETURN or a tail call"}


def mask(output):
    output = ADDRESS.sub(lambda m: f"#<{m.group(1)} #...>", output)
    return TRACED_CODE_ADDRESS.sub("...:", output)


# With --no-native the fast runs leave the native tier off, so that the
# loop's own fast paths are what is compared and counted.
FAST_WITHOUT_NATIVE = False


def run(binary, text, timeout, engine, counts_file=None):
    """Output (masked) and exit status of the program on one engine ("fast", "reference", or
    "loop", the fast one without native code); status None on a timeout."""
    env = dict(os.environ)
    env.pop("TOLVANE_ENGINE", None)
    env.pop("TOLVANE_ENGINE_COUNTS", None)
    env.pop("TOLVANE_NATIVE", None)
    if engine == "reference":
        env["TOLVANE_ENGINE"] = "reference"
    elif engine == "loop":
        env["TOLVANE_NATIVE"] = "0"
    else:
        if FAST_WITHOUT_NATIVE:
            env["TOLVANE_NATIVE"] = "0"
        if counts_file is not None:
            env["TOLVANE_ENGINE_COUNTS"] = counts_file
    with tempfile.TemporaryDirectory(prefix="tolvane-differential-") as directory:
        try:
            done = subprocess.run([binary], cwd=directory, env=env, input=text.encode(),
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired as expired:
            return mask((expired.stdout or b"").decode(errors="backslashreplace")), None
    return mask(done.stdout.decode(errors="backslashreplace")), done.returncode


def outcome(binary, forms, timeout, counts_file=None, against="reference"):
    """(fast, reference, problem): problem is None when both agree and neither timed out.
    Against the loop, the program ends by printing the collector's figures, which count the
    frames the engine made: native code must make and give back the same ones."""
    text = generate.program_text(forms)
    if against == "loop":
        text += "\n(gc)\n"
    fast = run(binary, text, timeout, "fast", counts_file)
    reference = run(binary, text, timeout, against)
    if fast[1] is None or reference[1] is None:
        return fast, reference, "timed out"
    if fast != reference:
        return fast, reference, "the engines differ"
    return fast, reference, None


def minimise(binary, forms, timeout, against):
    """Drops top-level forms, one at a time from the end, while the engines still differ."""
    kept = list(forms)
    i = len(kept) - 1
    while i >= 0:
        trial = kept[:i] + kept[i + 1:]
        if trial and outcome(binary, trial, timeout, None, against)[2] == "the engines differ":
            kept = trial
        i -= 1
    return kept


def report(binary, seed, index, shape, forms, fast, reference, problem, failures, timeout, against):
    """Writes the failure's report; returns its path and the smallest program that still fails."""
    name = f"seed{seed}-program{index}.txt"
    smallest = forms
    parts = [f"{problem}: program {index} of seed {seed} (shape {shape})",
             f"generate.py --seed {seed} --index {index} --shape {shape}", "", "--- program",
             generate.program_text(forms)]
    if problem == "the engines differ":
        smallest = minimise(binary, forms, timeout, against)
        small_fast, small_reference, _ = outcome(binary, smallest, timeout, None, against)
        parts += ["--- smallest program", generate.program_text(smallest),
                  f"--- fast output (status {small_fast[1]})", small_fast[0],
                  f"--- reference output (status {small_reference[1]})", small_reference[0]]
    parts += [f"--- fast output of the whole program (status {fast[1]})", fast[0],
              f"--- reference output of the whole program (status {reference[1]})", reference[0]]
    failures.mkdir(parents=True, exist_ok=True)
    (failures / name).write_text("\n".join(parts))
    return failures / name, smallest


def read_counts(path):
    totals = {}
    if os.path.exists(path):
        for line in Path(path).read_text().split("\n"):
            if line.strip():
                key, count = line.split()
                totals[key] = totals.get(key, 0) + int(count)
    return totals


def main(argv=None):
    parser = argparse.ArgumentParser(description="Runs generated programs on both engines and compares them.")
    parser.add_argument("--binary", required=True, help="a testing build's tolvane")
    parser.add_argument("--count", type=int, default=100, help="programs to run (default 100)")
    parser.add_argument("--seed", type=int, default=1, help="the generator's seed (default 1)")
    parser.add_argument("--first", type=int, default=0, help="index of the first program (default 0)")
    parser.add_argument("--shape", choices=generate.EVERY_SHAPE + ("any",), default="any")
    parser.add_argument("-j", "--jobs", type=int, default=1, help="programs run at once (default 1)")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds per run (default 30)")
    parser.add_argument("--failures", default="differential-failures", help="folder for the reports of failures")
    parser.add_argument("--against", choices=("reference", "loop"), default="reference",
                        help="the engine compared with: the reference engine, or the fast engine "
                             "without native code, the collector's figures included (default reference)")
    parser.add_argument("--no-native", action="store_true",
                        help="run the fast engine with the native tier off (TOLVANE_NATIVE=0): the loop's fast "
                             "paths are compared and counted, and native code's counts are not required")
    parser.add_argument("--counts", action="store_true", help="print the counts of the fast paths run")
    parser.add_argument("--native-coverage", action="store_true",
                        help="with --require-coverage, require only native code's own counts")
    parser.add_argument("--require-coverage", action="store_true",
                        help="fail when a fast path's count is zero (implies --counts)")
    parser.add_argument("-v", "--verbose", action="store_true", help="name every program as it passes")
    options = parser.parse_args(argv)
    global FAST_WITHOUT_NATIVE
    FAST_WITHOUT_NATIVE = options.no_native
    binary = os.path.abspath(options.binary)
    if not os.access(binary, os.X_OK):
        print(f"no executable binary at {binary}")
        return 2
    counting = options.counts or options.require_coverage
    failures = Path(options.failures).resolve()
    counts_folder = tempfile.TemporaryDirectory(prefix="tolvane-counts-")
    local = threading.local()
    lock = threading.Lock()
    counts_files = []

    def counts_file():
        if not counting:
            return None
        if not hasattr(local, "counts"):
            with lock:
                local.counts = os.path.join(counts_folder.name, f"counts{len(counts_files)}")
                counts_files.append(local.counts)
        return local.counts

    def one(index):
        forms = generate.generate(options.seed, index, options.shape)
        fast, reference, problem = outcome(binary, forms, options.timeout, counts_file(), options.against)
        if problem is None:
            return index, None
        where, smallest = report(binary, options.seed, index, options.shape, forms, fast, reference, problem,
                                 failures, options.timeout, options.against)
        shown = "\n".join("    " + line for line in generate.program_text(smallest).splitlines())
        return index, f"{problem}: see {where}; the smallest program:\n{shown}"

    passed = failed = 0
    indices = range(options.first, options.first + options.count)
    with counts_folder, concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for index, problem in pool.map(one, indices):
            if problem is None:
                passed += 1
                if options.verbose:
                    print(f"ok   program {index}")
            else:
                failed += 1
                print(f"FAIL program {index} of seed {options.seed}: {problem}", flush=True)
        totals = {}
        for path in counts_files:
            for key, count in read_counts(path).items():
                totals[key] = totals.get(key, 0) + count
    status = 1 if failed else 0
    if counting:
        missing = [key for key, count in totals.items() if count == 0 and key not in UNREACHABLE
                   and not (FAST_WITHOUT_NATIVE and key.startswith("native"))
                   and (not options.native_coverage or key.startswith("native:"))]
        width = max((len(k) for k in totals), default=10)
        for key in sorted(totals):
            note = f"   (unreachable: {UNREACHABLE[key]})" if key in UNREACHABLE and totals[key] == 0 else ""
            print(f"{key:<{width}} {totals[key]:>12}{note}")
        if not totals:
            print("no counts were written: is this a testing build?")
            missing = ["(all)"]
        if missing:
            print("never reached: " + " ".join(missing))
            if options.require_coverage:
                status = 1
    print(f"{passed} passed, {failed} failed")
    return status


if __name__ == "__main__":
    sys.exit(main())
