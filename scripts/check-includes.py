#!/usr/bin/env python3
"""Fails when a source file leans on the precompiled header for a type it uses.

Every target compiles with one precompiled header force-included (cmake/pch.h), so a file that uses,
say, QFile without including anything that declares it still compiles here, and breaks the first
build without that header: another compiler, a packager's build, a new target. A compile of every
file without the header would catch it but costs minutes; this asks the preprocessor alone for each
file's includes (g++ -M, as the build would include them, minus the precompiled header) and checks
that every type of that header the file names is declared somewhere in them.

    scripts/check-includes.py build/compile_commands.json
"""

import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# What cmake/pch.h provides: a name as the code writes it, and the headers (as their paths end) that
# declare it, any of which will do.
PROVIDED = {
    r"\bQByteArray\b": ("/qbytearray.h",),
    r"\bQDateTime\b": ("/qdatetime.h",),
    r"\bQDir\b": ("/qdir.h",),
    r"\bQFile\b": ("/qfile.h",),
    r"\bQHash\b": ("/qhash.h",),
    r"\bQJsonArray\b": ("/qjsonarray.h",),
    r"\bQJsonDocument\b": ("/qjsondocument.h",),
    r"\bQJsonObject\b": ("/qjsonobject.h",),
    r"\bQList\b": ("/qlist.h",),
    r"\bQMap\b": ("/qmap.h",),
    r"\bQObject\b": ("/qobject.h",),
    r"\bQPointer\b": ("/qpointer.h",),
    r"\bQString\b": ("/qstring.h",),
    r"\bQStringList\b": ("/qstringlist.h",),
    r"\bQTimer\b": ("/qtimer.h",),
    r"\bQUrl\b": ("/qurl.h",),
    r"\bQVariant\b": ("/qvariant.h",),
    r"\bQCoro::Task\b": ("/qcorotask.h",),
    r"\bstd::chrono\b": ("/chrono", "/bits/chrono.h"),
    r"\bstd::(expected|unexpected)\b": ("/expected",),
    r"\bstd::function\b": ("/functional", "/bits/std_function.h"),
    r"\bstd::(unique_ptr|make_unique|shared_ptr|make_shared|weak_ptr)\b": (
        "/memory", "/bits/unique_ptr.h", "/bits/shared_ptr.h"),
    r"\bstd::(optional|nullopt)\b": ("/optional",),
    r"\bstd::vector\b": ("/vector", "/bits/stl_vector.h"),
}
PATTERNS = [(re.compile(pattern), headers) for pattern, headers in PROVIDED.items()]
UNITY_INCLUDE = re.compile(r'^#include "(.+)"$', re.M)
# Comments, and string and character literals, name nothing the compiler needs.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                      re.S)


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


def preprocessor_arguments(arguments, source):
    """The compile's own arguments with the precompiled header and the output left out."""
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
    return kept + ["-M", "-MG", source]


def check(job):
    source, directory, arguments = job
    with open(source, encoding="utf-8") as file:
        code = NOT_CODE.sub(" ", file.read())
    wanted = [(pattern, headers) for pattern, headers in PATTERNS if pattern.search(code)]
    if not wanted:
        return []
    result = subprocess.run(preprocessor_arguments(arguments, source), cwd=directory,
                            capture_output=True, text=True)
    if result.returncode != 0:
        return [f"{source}: the preprocessor failed:\n{result.stderr.strip()}"]
    included = result.stdout.replace("\\\n", " ").split()
    problems = []
    for pattern, headers in wanted:
        if not any(path.endswith(header) for path in included for header in headers):
            name = pattern.pattern.replace("\\b", "")
            problems.append(f"{source}: uses {name}, but includes nothing that declares it "
                            f"(it compiles only with the precompiled header)")
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-includes.py <build>/compile_commands.json")
    source_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(sys.argv[1], encoding="utf-8") as file:
        database = json.load(file)
    jobs = {source: (source, directory, arguments)
            for source, directory, arguments in sources_and_flags(database, source_root)}
    with ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        problems = [problem for found in pool.map(check, jobs.values()) for problem in found]
    for problem in sorted(problems):
        print(problem)
    print(f"{len(jobs)} files checked, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
