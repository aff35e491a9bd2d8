#!/usr/bin/env python3
"""Writes the starting inputs of the fuzz targets into FOLDER/<target>/, and
the dictionary of the run target (the built-in names and special forms) to
tests/fuzz/run.dict.  The committed corpora were grown from these and
minimised with -merge=1; run this again only to start a corpus afresh:

    tests/fuzz/make_seeds.py --binary build/plain/tolvane FOLDER
"""
import argparse
import hashlib
import os
import re
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def cases_texts():
    """The input and file sections of every end-to-end case."""
    folder = os.path.join(ROOT, "tests", "scheme", "cases")
    for name in sorted(os.listdir(folder)):
        section = None
        lines = []
        for line in open(os.path.join(folder, name), encoding="latin-1").read().splitlines(True):
            if line.startswith("---") or line.startswith("==="):
                if section and lines:
                    yield "".join(lines)
                section = line.startswith("--- input") or line.startswith("--- file")
                lines = []
            elif section:
                lines.append(line)
        if section and lines:
            yield "".join(lines)


def put(folder, data):
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def saved_images(binary):
    programs = [
        '(save "x.wks")\n',
        '(define (f x) (* x 2))\n(define v (vector 1 "two" #\\3 4.5 \'(a . b)))\n'
        '(define p (delay (f 3)))\n(force p)\n(define k (call/cc (lambda (c) c)))\n'
        '(define e (the-environment))\n(define q (open-output-file "q"))\n(save "x.wks")\n',
    ]
    for program in programs:
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([os.path.abspath(binary)], input=program.encode(), cwd=folder, capture_output=True, timeout=60)
            with open(os.path.join(folder, "x.wks"), "rb") as f:
                yield f.read()


def i32(n):
    return struct.pack("<i", n)


def header(stack=5000, obarray=2, eof=0, default=0):
    return i32(stack) + i32(obarray) + i32(eof) + i32(default)


END = b"\0" + i32(0)


def pair(car, cdr):
    return b"\1" + i32(car) + i32(cdr)


def slots(tag, refs, count=None):
    return bytes([tag]) + i32(len(refs) if count is None else count) + b"".join(i32(r) for r in refs)


def hand_made_images(real):
    yield header()
    yield header() + END
    # A symbol whose value is a pair named before its record.
    yield header() + slots(2, [12, 0, 22]) + pair(1, 0) + b"\5" + i32(4) + b"ABC\0" + END
    yield header() + b"\0" + i32(2 + 10 * 100000) + pair(0, 0) + END
    yield header() + pair(0, 0) + b"\0" + i32(2) + pair(3, 3) + END
    yield header() + b"\0" + i32(7) + pair(0, 0) + END
    for count in (0xFFFF, -1, 0x7FFFFFFF):
        yield header() + slots(8, [], count) + END
        yield header() + b"\5" + i32(count) + b"abc" + END
    for tag in range(19, 256, 12):
        yield header() + bytes([tag]) + bytes(8) + END
    for index in (241, 242, 0xFFFF):
        yield header() + b"\x0c" + bytes(4) + struct.pack("<HH", index, 0) + END
    for stack in (0, 1, 16384):
        yield i32(stack) + real[4:]


def format_inputs():
    fixnum = [b"%ld", b"%d", b"%x", b"%lX", b"%08.3d", b"%-5o", b"[%+d]", b"%%d", b"%d%d", b"%s", b"%n", b"%*d",
              b"%hd", b"%lld", b"%1$d", b"%", b"%123d", b"%c"]
    flonum = [b"%.15g", b"%f", b"%10.2e", b"%la", b"%G", b"%Lf", b"%.99f", b"%d", b"%g%g", b"%F%%"]
    for f in fixnum:
        yield b"\0" + struct.pack("<q", -123456789) + f
    for f in flonum:
        yield b"\1" + struct.pack("<d", -1234.5678) + f
    yield b"\1" + struct.pack("<d", float("inf")) + b"%f"


def key_inputs():
    yield b"\1ab\bc\r"
    yield b"\1abc\t\b\bxyz\n"
    yield b"\1" + b"x" * 250 + b"\r"
    yield b"\0" + b"y" * 450 + b"\n"
    yield b"\1ab\0\x48cd\r"
    yield b"\x41\x13abc\x11\r"
    yield b"\x01\xc3\xa9\xe2\x82\xac\b\r\x1a"
    yield b"\x81\x02abc\x03\x04\r"
    yield b"\x85\x07\x10\x04"


def dictionary():
    names = re.findall(r'X\(\w+, "([^"]+)"', open(os.path.join(ROOT, "src/core/builtin_list.h")).read())
    forms = re.findall(r'\{"([^"]+)", compile_', open(os.path.join(ROOT, "src/compiler/special_forms.cpp")).read())
    words = sorted(set(names + forms)) + ["(", ")", "#(", "'", "`", ",", ",@", "\\\"", "#\\\\", "#t", "#f",
                                           "#!optional", "#!rest", "#x", ". ", ";"]
    with open(os.path.join(HERE, "run.dict"), "w") as f:
        f.write("# The built-in names and special forms, and the reader's marks.\n")
        for w in words:
            f.write('"%s"\n' % w.lower().replace("\\", "\\\\").replace('"', '\\"')
                    if w not in ("\\\"", "#\\\\") else '"%s"\n' % w)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("folder")
    args = parser.parse_args()
    for text in cases_texts():
        put(os.path.join(args.folder, "run"), text)
        put(os.path.join(args.folder, "reader"), text)
    real = None
    for image in saved_images(args.binary):
        put(os.path.join(args.folder, "image"), image)
        real = real or image
    for image in hand_made_images(real):
        put(os.path.join(args.folder, "image"), image)
    for data in format_inputs():
        put(os.path.join(args.folder, "number_format"), data)
    for data in key_inputs():
        put(os.path.join(args.folder, "line_editor"), data)
    dictionary()


if __name__ == "__main__":
    main()
