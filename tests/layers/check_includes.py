#!/usr/bin/env python3
"""Checks that the source folders include one another only downward.

Each folder of src/ has a rank; a file may include headers of its own folder
and of folders ranked below it, never above.  memory/value.h, the data
representation every layer speaks, may be included from anywhere: it
includes nothing of ours.  The same order is the README's layout table.

Usage: check_includes.py [SRC_DIR]; prints each upward include and exits 1
when there is one.
"""
import pathlib
import re
import sys

# Lowest first.
LAYERS = ["core", "host", "memory", "symbols", "syntax", "numbers",
          "compiler", "objects", "vm", "builtins", "image", "driver"]
# Headers every layer may include.
BASE_HEADERS = {"memory/value.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.MULTILINE)


def upward_includes(src):
    rank = {name: i for i, name in enumerate(LAYERS)}
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in rank:
            found.append(f"{path.relative_to(src)}: folder {folder} has no rank")
            continue
        for match in INCLUDE.finditer(path.read_text()):
            target, header = match.group(1), match.group(2)
            if f"{target}/{header}" in BASE_HEADERS:
                continue
            if target not in rank:
                found.append(f"{path.relative_to(src)}: includes {target}/{header}, folder with no rank")
            elif rank[target] > rank[folder]:
                found.append(f"{path.relative_to(src)}: {folder} includes {target}/{header}, a higher layer")
    return found


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    found = upward_includes(src)
    for line in found:
        print(line)
    folders = {p.name for p in src.iterdir() if p.is_dir()}
    for missing in sorted(set(LAYERS) - folders):
        print(f"layer {missing} has no folder")
        found.append(missing)
    print(f"{0 if found else 1} passed, {1 if found else 0} failed")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
