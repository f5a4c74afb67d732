#!/usr/bin/env python3
"""Fails when a test makes its scratch folder with a bare QTemporaryDir.

A QTemporaryDir that could not be made (a full disk) says so only through isValid(); its path is empty,
and a test that goes on writes its files into the folder it runs in, the build tree, or passes for the
wrong reason. ScratchDir (tests/support/support/ScratchDir.h) fails the test and stops it there.

    scripts/check-scratch-dirs.py <tests folder>
"""

import os
import re
import sys

NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"', re.S)
BARE = re.compile(r"\bQTemporaryDir\b")
# What ScratchDir wraps.
ALLOWED = {os.path.join("support", "support", "ScratchDir.h")}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-scratch-dirs.py <tests folder>")
    root = sys.argv[1]
    problems = []
    for directory, folders, files in os.walk(root):
        folders[:] = [folder for folder in folders if folder != "node_modules"]
        for name in files:
            path = os.path.join(directory, name)
            if not name.endswith((".cpp", ".h")) or os.path.relpath(path, root) in ALLOWED:
                continue
            with open(path, encoding="utf-8") as file:
                code = NOT_CODE.sub(lambda match: re.sub(r"[^\n]", " ", match.group(0)), file.read())
            for match in BARE.finditer(code):
                line = code.count("\n", 0, match.start()) + 1
                problems.append(f"{path}:{line}: a bare QTemporaryDir: make the folder with ScratchDir")
    for problem in sorted(problems):
        print(problem)
    print(f"{len(problems)} bare temporary folders")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
