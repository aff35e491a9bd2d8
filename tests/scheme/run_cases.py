#!/usr/bin/env python3
"""End-to-end cases for the tolvane binary.

Each case feeds its input to the binary on a pipe, in a fresh empty temporary
directory, with a time limit, and compares standard output and standard error
(merged in the order they were written) and the exit status with what the case
expects.  The closing line is "N passed, N failed" (", N skipped" when some
cases are skipped); the exit status is 1 when any case failed.

Cases file format (tests/scheme/cases/*.scm-cases, see tests/scheme/README.md):

    ; a line starting with ';' outside a section is a comment
    compare: values              <- settings before the first case are
                                    defaults for every case of the file
    === name of the case         <- starts a case
    args: -t "an argument"       <- settings of this case (see below)
    status: 1
    --- file tolvane.ini         <- a file put in the temporary directory
    (define x 1)
    --- input                    <- standard input (empty when missing)
    (+ 1 2)
    --- output                   <- the expected output (after `compare:`)
    3

A section runs until the next line that starts with "---" or "===".  Each of
its lines counts with its line end; blank lines at the end of a section are
left out, so cases can be spaced.  Two marker lines can end a section:
"\\ no line end" drops the section's last line end, and "\\ end" keeps the
blank lines before it.  In an output section, @BANNER@ stands for the banner
of the build's version (--version, by default the project's version in
CMakeLists.txt).

Settings (one "key: value" a line):
    args:    command-line arguments, split like a POSIX shell does
    status:  the expected exit status (default 0)
    compare: exact        the whole output, byte for byte (the default)
             after-banner the output must start with the banner; what follows
                          it is compared
             values       as after-banner, then the rest is cut at each prompt
                          "\\n> "; the pieces between prompts (what each
                          expression printed) are given a line end when they
                          have none, the lone line end written at the end of
                          the input is dropped, and the pieces are joined
    timeout: seconds before the run is stopped and the case fails (default 20)
    skip:    a reason; the case is not run and counts as skipped
    env:     NAME=VALUE pairs added to the binary's environment, split like
             a POSIX shell does

A build that cannot behave as the Linux program in every case (the web
build's Node entry) names the cases it differs in with --differences FILE:
lines "reason: TEXT" start a group, and each line "AREA: CASE NAME" under it
(AREA the cases file's name without .scm-cases) names a case of the group.
Such a case is run and must differ: it then counts as skipped, with its
reason; one that passes fails (the list is out of date), and so does a name
that no case has.

Usage: run_cases.py --binary PATH [--version V] [--filter TEXT] [--timeout S] [-j N] [-v]
                    [--differences FILE] [FILE_OR_DIRECTORY ...]   (default: the cases/ folder here)
"""

import argparse
import concurrent.futures
import difflib
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

BANNER_MARK = "@BANNER@"


def project_version():
    """The version the project's CMakeLists.txt gives, which the binary's banner names."""
    text = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*tolvane\s+VERSION\s+([0-9.]+)", text)
    return match.group(1) if match else "0"


def banner_of(version):
    return f"Tolvane Scheme {version}"


BANNER = banner_of(project_version())
PROMPT = "\n> "
COMPARE_MODES = ("exact", "after-banner", "values")
SETTINGS = ("args", "status", "compare", "timeout", "skip", "env")


class CaseFileError(Exception):
    pass


@dataclass
class Case:
    name: str
    origin: str  # file:line
    settings: dict
    input: str = ""
    output: str = ""
    files: dict = field(default_factory=dict)

    @property
    def args(self):
        return shlex.split(self.settings.get("args", ""))

    @property
    def status(self):
        return int(self.settings.get("status", "0"))

    @property
    def compare(self):
        return self.settings.get("compare", "exact")

    def timeout(self, default):
        return float(self.settings.get("timeout", default))

    @property
    def environment(self):
        extra = dict(item.split("=", 1) for item in shlex.split(self.settings.get("env", "")))
        return {**os.environ, **extra}


def _section_text(lines):
    """Joins a section's lines, applying the end markers and dropping trailing blank lines."""
    while lines and lines[-1] == "":
        lines = lines[:-1]
    drop_line_end = False
    if lines and lines[-1] == "\\ end":
        lines = lines[:-1]
    elif lines and lines[-1] == "\\ no line end":
        lines, drop_line_end = lines[:-1], True
    text = "".join(line + "\n" for line in lines)
    if drop_line_end and text.endswith("\n"):
        text = text[:-1]
    return text


def _setting(line, where):
    key, sep, value = line.partition(":")
    key = key.strip()
    if not sep or key not in SETTINGS:
        raise CaseFileError(f"{where}: expected a setting ({', '.join(SETTINGS)}), got {line!r}")
    value = value.strip()
    if key == "compare" and value not in COMPARE_MODES:
        raise CaseFileError(f"{where}: compare must be one of {', '.join(COMPARE_MODES)}")
    if key in ("status", "timeout"):
        try:
            float(value) if key == "timeout" else int(value)
        except ValueError:
            raise CaseFileError(f"{where}: {key} needs a number, got {value!r}") from None
    if key == "env" and not all("=" in item for item in shlex.split(value)):
        raise CaseFileError(f"{where}: env needs NAME=VALUE pairs, got {value!r}")
    return key, value


def parse_cases(text, path):
    """Reads a cases file into a list of Case."""
    defaults = {}
    cases = []
    case = None
    section = None  # (kind, file name, lines)

    def close_section():
        nonlocal section
        if section is None:
            return
        kind, name, lines = section
        body = _section_text(lines)
        if kind == "input":
            case.input = body
        elif kind == "output":
            case.output = body.replace(BANNER_MARK, BANNER)
        else:
            case.files[name] = body
        section = None

    for number, line in enumerate(text.split("\n"), start=1):
        where = f"{path}:{number}"
        if line.startswith("==="):
            close_section()
            name = line[3:].strip()
            if not name:
                raise CaseFileError(f"{where}: a case needs a name")
            case = Case(name, where, dict(defaults))
            cases.append(case)
        elif line.startswith("---"):
            close_section()
            if case is None:
                raise CaseFileError(f"{where}: a section before the first case")
            kind, _, name = line[3:].strip().partition(" ")
            name = name.strip()
            if kind not in ("input", "output", "file") or (kind == "file") != bool(name):
                raise CaseFileError(f"{where}: expected '--- input', '--- output' or '--- file NAME'")
            if kind == "file" and ("/" in name or name in (".", "..")):
                raise CaseFileError(f"{where}: a file name without folders, got {name!r}")
            section = (kind, name, [])
        elif section is not None:
            section[2].append(line)
        elif line.strip() == "" or line.startswith(";"):
            continue
        else:
            key, value = _setting(line, where)
            (case.settings if case is not None else defaults)[key] = value
    close_section()
    names = [c.name for c in cases]
    for c in cases:
        if names.count(c.name) > 1:
            raise CaseFileError(f"{c.origin}: the case name {c.name!r} is used twice")
    return cases


def normalise(output, mode):
    """What of the output the comparison looks at, by the case's compare mode."""
    if mode == "exact":
        return output
    if not output.startswith(BANNER):
        return None  # no banner: the case fails, and the raw output is shown
    rest = output[len(BANNER):]
    if mode == "after-banner":
        return rest
    pieces = rest.split(PROMPT)
    if len(pieces) == 1:
        return rest
    first, middle, last = pieces[0], pieces[1:-1], pieces[-1]
    if last == "\n":
        last = ""
    middle = [p if p.endswith("\n") else p + "\n" for p in middle]
    return first + "".join(middle) + last


@dataclass
class Result:
    case: Case
    passed: bool
    skipped: bool = False
    report: str = ""


def _shown(lines):
    """Lines with control characters escaped and each line end shown, so a diff shows them."""
    shown = []
    for line in lines:
        body = line[:-1] if line.endswith("\n") else line
        text = "".join(c if c.isprintable() or c == " " else repr(c)[1:-1] for c in body)
        shown.append(text + ("\\n" if line.endswith("\n") else "   (no line end)"))
    return shown


def diff(expected, actual):
    lines = difflib.unified_diff(_shown(expected.splitlines(keepends=True)),
                                 _shown(actual.splitlines(keepends=True)),
                                 "expected", "actual", lineterm="")
    return "\n".join(lines)


def run_binary(binary, case, default_timeout):
    """Runs the binary for one case; returns (output, status) or (output, None) on a timeout."""
    with tempfile.TemporaryDirectory(prefix="tolvane-case-") as directory:
        for name, content in case.files.items():
            Path(directory, name).write_text(content)
        process = subprocess.Popen([binary, *case.args], cwd=directory, env=case.environment,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        try:
            out, _ = process.communicate(case.input.encode(), timeout=case.timeout(default_timeout))
            status = process.returncode
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, _ = process.communicate()
            status = None
    return out.decode(errors="backslashreplace"), status


def read_differences(text, where):
    """The cases a differences file names: {(area, case name): reason}."""
    differences = {}
    reason = None
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        key, colon, value = line.partition(":")
        if not colon or not value.strip():
            raise CaseFileError(f"{where}:{number}: expected 'reason: TEXT' or 'AREA: CASE NAME', got {line!r}")
        if key == "reason":
            reason = value.strip()
        elif reason is None:
            raise CaseFileError(f"{where}:{number}: a case before the first reason")
        else:
            differences[(key.strip(), value.strip())] = reason
    return differences


def area_of(case):
    return Path(case.origin.rsplit(":", 1)[0]).stem


def run_case(binary, case, default_timeout, difference=None):
    if "skip" in case.settings:
        return Result(case, passed=False, skipped=True, report=case.settings["skip"])
    result = compare_run(binary, case, default_timeout)
    if difference is None:
        return result
    if result.passed:
        return Result(case, passed=False, report="listed as a difference, but passes: take it off the list")
    return Result(case, passed=False, skipped=True, report=f"differs as listed: {difference}")


def compare_run(binary, case, default_timeout):
    output, status = run_binary(binary, case, default_timeout)
    problems = []
    if status is None:
        problems.append(f"timed out after {case.timeout(default_timeout):g} s")
    elif status != case.status:
        shown = f"signal {-status}" if status < 0 else str(status)
        problems.append(f"exit status {shown}, expected {case.status}")
    compared = normalise(output, case.compare)
    if compared is None:
        problems.append(f"the output does not start with the banner {BANNER!r}; it is:\n"
                        + "\n".join(_shown(output.splitlines(keepends=True))))
    elif compared != case.output:
        heading = "output differs" if case.compare == "exact" else f"output differs (compare: {case.compare})"
        problems.append(heading + ":\n" + diff(case.output, compared))
    return Result(case, passed=not problems, report="\n".join(problems))


def case_files(paths):
    files = []
    for path in paths:
        path = Path(path)
        files.extend(sorted(path.glob("*.scm-cases")) if path.is_dir() else [path])
    return files


def main(argv=None):
    parser = argparse.ArgumentParser(description="Runs the end-to-end Scheme cases on the tolvane binary.")
    parser.add_argument("--binary", required=True, help="the tolvane binary to run")
    parser.add_argument("--filter", default="", help="run only the cases whose name contains this text")
    parser.add_argument("--timeout", type=float, default=20.0, help="seconds per case (default 20)")
    parser.add_argument("-j", "--jobs", type=int, default=1, help="cases run at once (default 1)")
    parser.add_argument("-v", "--verbose", action="store_true", help="name every case as it passes")
    parser.add_argument("paths", nargs="*", default=[Path(__file__).parent / "cases"],
                        help="cases files or folders of them (default: the cases folder beside this script)")
    parser.add_argument("--version", default=None,
                        help="the version the binary's banner names (default: the project's, from CMakeLists.txt)")
    parser.add_argument("--differences", default=None,
                        help="a file naming the cases this binary must differ in, with the reasons")
    options = parser.parse_args(argv)
    if options.version is not None:
        global BANNER
        BANNER = banner_of(options.version)
    binary = os.path.abspath(options.binary)
    if not os.access(binary, os.X_OK):
        print(f"no executable binary at {binary}")
        return 2
    cases = []
    for path in case_files(options.paths):
        try:
            cases.extend(parse_cases(path.read_text(), path))
        except (OSError, CaseFileError) as error:
            print(f"error: {error}")
            return 2
    differences = {}
    if options.differences is not None:
        try:
            differences = read_differences(Path(options.differences).read_text(), options.differences)
        except (OSError, CaseFileError) as error:
            print(f"error: {error}")
            return 2
        areas = {area_of(c) for c in cases}
        known_areas = areas | {p.stem for p in (Path(__file__).parent / "cases").glob("*.scm-cases")}
        unknown = {(area, name) for area, name in differences if area in areas or area not in known_areas}
        unknown -= {(area_of(c), c.name) for c in cases}
        if unknown:
            for area, name in sorted(unknown):
                print(f"error: {options.differences} names {area}: {name}, which is no case")
            return 2
    cases = [c for c in cases if options.filter in c.name]
    if not cases:
        print("no cases to run")
        return 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        results = pool.map(lambda c: run_case(binary, c, options.timeout, differences.get((area_of(c), c.name))),
                           cases)
        passed = failed = skipped = 0
        for result in results:
            label = f"{result.case.name} ({result.case.origin})"
            if result.skipped:
                skipped += 1
                print(f"SKIP {label}: {result.report}")
            elif result.passed:
                passed += 1
                if options.verbose:
                    print(f"ok   {label}")
            else:
                failed += 1
                print(f"FAIL {label}\n" + "\n".join("    " + line for line in result.report.split("\n")))
    closing = f"{passed} passed, {failed} failed"
    print(closing + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
