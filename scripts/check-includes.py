#!/usr/bin/env python3
"""Fails when a source file compiles only thanks to the build's batches or its precompiled header.

Every target compiles its sources in batches (unity build) with one precompiled header force-included
(cmake/pch.h). A file that uses, say, QFile without including anything that declares it, or a type that
only an earlier file of its batch included, still compiles here, and breaks the first build without
batches or that header: -DMIRELO_UNITY_BUILD=OFF, another compiler, a packager's build, a new target.
So each of our source files is compiled alone, as such a build would compile it, with the build's own
flags less the precompiled header, syntax only (no code is generated), many at once.

It also checks that a source implementing a Q_OBJECT class of its header includes that header's moc
output at its end (`#include "moc_<Header>.cpp"`), so that the moc code compiles in the source's batch.

    scripts/check-includes.py build/compile_commands.json [path fragment ...]

Path fragments, when given, keep only the sources whose path contains one of them.
"""

import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

UNITY_INCLUDE = re.compile(r'^#include "(.+)"$', re.M)
# Comments, and string and character literals, name nothing the compiler needs.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                      re.S)
Q_OBJECT = re.compile(r"^\s*Q_OBJECT\b", re.M)

# The folders of our own code; generated code lives in the build folder.
OWN_FOLDERS = ("src", "tests", "benchmarks", "fuzz")


def sources_and_flags(database, source_root):
    """(source, directory, arguments) for each of our source files, unity batches opened up."""
    roots = tuple(os.path.join(source_root, folder) + os.sep for folder in OWN_FOLDERS)
    for entry in database:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        path = entry["file"]
        if "/Unity/unity_" in path:
            with open(path, encoding="utf-8") as batch:
                files = UNITY_INCLUDE.findall(batch.read())
        else:
            files = [path]
        for file in files:
            file = os.path.normpath(os.path.join(entry["directory"], file))
            if file.startswith(roots):
                yield file, entry["directory"], arguments


def alone_arguments(arguments, source):
    """The compile's own arguments for the source alone: no batch, no precompiled header, no output."""
    kept = [arguments[0]]
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
        elif argument in ("-include", "-o", "-c"):
            skip = True
        elif argument in ("-Winvalid-pch",) or argument.endswith((".cxx", ".cpp", ".cc")):
            continue
        else:
            kept.append(argument)
    return kept + ["-fsyntax-only", source]


def check(job):
    source, directory, arguments = job
    result = subprocess.run(alone_arguments(arguments, source), cwd=directory, capture_output=True, text=True)
    if result.returncode != 0:
        return [f"{source}: does not compile on its own, without its batch and the precompiled header:\n"
                f"{result.stderr.strip()}"]
    return []


def missing_moc_includes(source_root):
    """Sources beside a header that declares a Q_OBJECT class, which leave out its moc output."""
    problems = []
    for folder in OWN_FOLDERS:
        for directory, _, files in os.walk(os.path.join(source_root, folder)):
            for name in files:
                if not name.endswith(".h"):
                    continue
                stem = name[:-2]
                source = os.path.join(directory, stem + ".cpp")
                if not os.path.exists(source):
                    continue
                with open(os.path.join(directory, name), encoding="utf-8") as header:
                    if not Q_OBJECT.search(NOT_CODE.sub(" ", header.read())):
                        continue
                with open(source, encoding="utf-8") as file:
                    if f'#include "moc_{stem}.cpp"' not in file.read():
                        problems.append(f'{source}: implements the Q_OBJECT class of {name} but does not end '
                                        f'with #include "moc_{stem}.cpp"')
    return problems


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: check-includes.py <build>/compile_commands.json [path fragment ...]")
    source_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    wanted = sys.argv[2:]
    with open(sys.argv[1], encoding="utf-8") as file:
        database = json.load(file)
    jobs = {source: (source, directory, arguments)
            for source, directory, arguments in sources_and_flags(database, source_root)
            if not wanted or any(fragment in source for fragment in wanted)}
    problems = [] if wanted else missing_moc_includes(source_root)
    workers = int(os.environ.get("MIRELO_CHECK_JOBS", "0")) or len(os.sched_getaffinity(0))
    # The largest files first, so that the last of them does not run alone.
    order = sorted(jobs.values(), key=lambda job: -os.path.getsize(job[0]))
    with ThreadPoolExecutor(max_workers=workers) as pool:
        problems += [problem for found in pool.map(check, order) for problem in found]
    for problem in sorted(problems):
        print(problem)
    print(f"{len(jobs)} files checked, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
