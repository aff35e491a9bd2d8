#!/usr/bin/env python3
"""Checks of what Tolvane installs: the manual page, make install and
uninstall into a staging root, and the Debian package.

    check_install.py man     --source DIR
    check_install.py install --source DIR --build DIR
    check_install.py deb     --source DIR --build DIR

Each prints "N passed, N failed" and exits 0 when every check passed, 1 when
one failed and 77 (CTest's skip) when a tool it needs is missing or, for the
package's dpkg round trip, when it cannot be done here (not root, or a
tolvane package already installed, which it must not replace).
"""

import argparse
import gzip
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "scheme"))
import run_cases  # noqa: E402  (the project's version)

SKIP = 77
PROGRAM = '(define (square x) (* x x))\n(display (square 12))\n(newline)\n'
EXPECTED_FILES = ["bin/tolvane", "share/man/man1/tolvane.1.gz", "share/doc/tolvane/README.md",
                  "share/doc/tolvane/docs/guide.md", "share/doc/tolvane/examples/tolvane.ini",
                  "share/doc/tolvane/examples/classes.scm", "share/doc/tolvane/copyright",
                  "share/doc/tolvane/changelog.gz"]
MANUAL = "share/man/man1/tolvane.1.gz"
# A prefix of no system's own, so that the paths the installed manual page
# names can only have come from it.
PREFIX = "/opt/tolvane-test"


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, condition, what, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {what}" + (f"\n    {detail}" if detail else ""))
        return condition

    def finish(self):
        print(f"{self.passed} passed, {self.failed} failed")
        return 1 if self.failed else 0


def run_bytes(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120).stdout


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=120, **options)


def skip(reason):
    print(f"skipped: {reason}")
    return SKIP


def run_program(checks, binary, where):
    """Runs the binary on a program from the shell, through the sample tolvane.ini."""
    with tempfile.TemporaryDirectory(prefix="tolvane-run-") as directory:
        shutil.copy(where / "tolvane.ini", directory)
        Path(directory, "square.scm").write_text(PROGRAM)
        result = run([str(binary), "square.scm"], cwd=directory, stdin=subprocess.DEVNULL)
        checks.check(result.returncode == 0 and result.stdout.endswith("\n144\n"),
                     f"{binary} square.scm prints 144 and exits with 0",
                     f"status {result.returncode}, output {result.stdout!r} {result.stderr!r}")


def check_compressed_manual(checks, data, prefix):
    """The installed page: compressed as Debian wants (gzip -9n: no file name or time in
    its header), naming the documentation under the prefix it was installed to."""
    checks.check(data[:2] == b"\x1f\x8b" and data[3] & 0x08 == 0 and data[4:8] == b"\0\0\0\0"
                 and data[8] == 2, "the manual page is compressed with gzip -9n", repr(data[:10]))
    page = gzip.decompress(data).decode()
    for name in ("docs/guide.md", "docs/reference.md", "examples/tolvane.ini"):
        checks.check(f"{prefix}/share/doc/tolvane/{name}" in page,
                     f"the installed manual page names {prefix}/share/doc/tolvane/{name}")
    others = [p for p in ("/usr/share/doc", "/usr/local/share/doc") if p != f"{prefix}/share/doc" and p in page]
    checks.check(not others, f"the installed manual page names no other prefix's documentation", ", ".join(others))


def check_man(options):
    if not shutil.which("man"):
        return skip("man is not installed")
    checks = Checks()
    page = Path(options.source, "docs", "tolvane.1")
    result = run(["man", "--warnings", "-l", str(page)], env={**os.environ, "MANWIDTH": "80"})
    checks.check(result.returncode == 0 and result.stderr == "",
                 "the manual page formats without warnings", result.stderr)
    for heading in ("SYNOPSIS", "OPTIONS", "FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"):
        checks.check(f"\n{heading}\n" in result.stdout, f"the manual page has a {heading} section")
    for word in ("tolvane.wks", "tolvane.ini", "COMSPEC", "-t", "-s file", "--help", "--version", "#!",
                 "130", "rlwrap"):
        checks.check(word in result.stdout, f"the manual page names {word}")
    title = page.read_text().split("\n", 1)[0]
    version = run_cases.project_version()
    checks.check(f'"Tolvane {version}"' in title, f"the manual page's title names version {version}", title)
    return checks.finish()


def check_install(options):
    if not shutil.which("make"):
        return skip("make is not installed")
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="tolvane-root-") as root:
        make = ["make", "-s", "-C", options.source, f"INSTALLED={options.build}",
                f"DESTDIR={root}", f"PREFIX={PREFIX}"]
        result = run(make + ["install-built"])
        if not checks.check(result.returncode == 0, "make install-built", result.stdout + result.stderr):
            return checks.finish()
        prefix = Path(root, PREFIX.lstrip("/"))
        for name in EXPECTED_FILES:
            checks.check((prefix / name).is_file(), f"{name} is installed")
        if (prefix / MANUAL).is_file():
            check_compressed_manual(checks, (prefix / MANUAL).read_bytes(), PREFIX)
        checks.check(os.access(prefix / "bin/tolvane", os.X_OK), "the installed program is executable")
        run_program(checks, prefix / "bin/tolvane", prefix / "share/doc/tolvane/examples")
        # Packaging rewrites CMake's install manifest with the package's own
        # paths; uninstall must still remove what install wrote, and only that.
        run(["cpack", "-G", "DEB", "--config", str(Path(options.build, "CPackConfig.cmake")),
             "-B", str(Path(root, "package"))])
        shutil.rmtree(Path(root, "package"), ignore_errors=True)
        result = run(make[:-2] + ["uninstall"])
        checks.check(result.returncode == 0, "make uninstall", result.stdout + result.stderr)
        left = sorted(str(p.relative_to(root)) for p in Path(root).rglob("*") if not p.is_dir())
        checks.check(not left, "uninstall leaves no file behind", ", ".join(left))
        checks.check(not (prefix / "share/doc/tolvane").exists(),
                     "uninstall removes the documentation folder")
    return checks.finish()


def check_deb(options):
    if not (shutil.which("cpack") and shutil.which("dpkg-deb")):
        return skip("cpack or dpkg-deb is not installed")
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="tolvane-deb-") as output:
        result = run(["cpack", "-G", "DEB", "--config", str(Path(options.build, "CPackConfig.cmake")),
                      "-B", output])
        packages = list(Path(output).glob("tolvane_*.deb"))
        if not checks.check(result.returncode == 0 and len(packages) == 1, "cpack makes one package",
                            result.stdout + result.stderr):
            return checks.finish()
        package = str(packages[0])
        info = run(["dpkg-deb", "--info", package]).stdout
        for field in ("Package: tolvane", "Version: ", "Maintainer: ", "Depends: ", "libc6",
                      "Description: ", "Section: interpreters"):
            checks.check(field in info, f"the package's control names {field.strip()}", info)
        # The C++ runtime is linked in (it would cost every run its
        # relocated pages): the package needs no C++ library.
        checks.check("libstdc++" not in info and "libgcc" not in info,
                     "the package depends on no C++ runtime library", info)
        contents = run(["dpkg-deb", "--contents", package]).stdout
        for name in EXPECTED_FILES:
            checks.check(f"./usr/{name}\n" in contents, f"the package holds /usr/{name}", contents)
        manual = run_bytes(["dpkg-deb", "--fsys-tarfile", package])
        with tarfile.open(fileobj=io.BytesIO(manual)) as tar:
            member = tar.extractfile(f"./usr/{MANUAL}")
            if checks.check(member is not None, "the package's manual page can be read"):
                check_compressed_manual(checks, member.read(), "/usr")
        if shutil.which("lintian"):
            result = run(["lintian", package])
            errors = [l for l in result.stdout.splitlines() if l.startswith("E:")]
            checks.check(not errors, "lintian reports no error on the package", "\n".join(errors))
        else:
            print("skipped: lintian is not installed")
        if os.geteuid() != 0:
            print("skipped: the dpkg round trip needs root")
        elif run(["dpkg-query", "-W", "tolvane"]).returncode == 0:
            print("skipped: a tolvane package is installed already, and is left alone")
        else:
            result = run(["dpkg", "-i", package])
            if checks.check(result.returncode == 0, "dpkg -i installs the package", result.stderr):
                # Debian images may leave /usr/share/doc out: the sample
                # tolvane.ini is taken from the source tree.
                run_program(checks, Path("/usr/bin/tolvane"), Path(options.source, "examples"))
                result = run(["dpkg", "--purge", "tolvane"])
                checks.check(result.returncode == 0, "dpkg --purge removes the package", result.stderr)
                checks.check(not Path("/usr/bin/tolvane").exists()
                             and not Path("/usr/share/doc/tolvane/examples").exists(),
                             "nothing of the package is left after removing it")
    return checks.finish()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Checks what Tolvane installs.")
    parser.add_argument("what", choices=("man", "install", "deb"))
    parser.add_argument("--source", required=True, help="the source tree")
    parser.add_argument("--build", help="a configured and built build folder")
    options = parser.parse_args(argv)
    if options.what != "man" and not options.build:
        parser.error("--build is needed")
    return {"man": check_man, "install": check_install, "deb": check_deb}[options.what](options)


if __name__ == "__main__":
    sys.exit(main())
