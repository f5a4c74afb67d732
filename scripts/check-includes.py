#!/usr/bin/env python3
"""Fails when a source file compiles only thanks to the build's batches or its precompiled header.

Every target compiles its sources in batches (unity build) with one precompiled header force-included
(cmake/pch.h; the test programs' cmake/test-pch.h adds GoogleTest and QtTest to it). A file that uses, say, QFile without including anything that declares it, or a type that
only an earlier file of its batch defined, still compiles here, and breaks the first build without
batches or that header: -DMIRELO_UNITY_BUILD=OFF, another compiler, a packager's build, a new target.

A compile of every file on its own would catch both but costs more than the build. So each file's
includes are listed as the build would include them, minus the precompiled header (see IncludeGraph:
our own files through their #include lines, the libraries' headers through one preprocessor run for
each set of Qt modules), and:
- every type of the precompiled header that the file names must be declared somewhere in them;
- a test file that names a Qt class which only the tests' header brings in (QTest brings QWidget and
  the events of QtGui) is compiled on its own, as below;
- a file that names a type, alias or enum which only the files before it in its batch brought in is
  compiled on its own, syntax only, without its batch and the precompiled header, as a build without
  them compiles it, and must compile. A type it only hands over as it is (an event passed on to
  QWidget::showEvent, a reference kept in a member) needs no more than the declaration it has, and
  picks nothing; the check says which lent types picked each file.

It also checks that a source implementing a Q_OBJECT class of its header includes that header's moc
output (`#include "moc_<Header>.cpp"`), so that the moc code compiles in the source's batch.

    scripts/check-includes.py build/compile_commands.json [--alone] [--exact] [path fragment ...]

--alone compiles every file on its own (minutes of work); --exact lists each file's includes with a
preprocessor run of its own (g++ -M, minutes of work); path fragments keep only the sources whose path
contains one of them.
"""

import bisect
import collections
import functools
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
# What cmake/test-pch.h adds for the test programs. Its Qt classes are checked as a batch's are.
TEST_PROVIDED = {
    r"\b(?:TEST|TEST_F|TEST_P|EXPECT_[A-Z_]+|ASSERT_[A-Z_]+)\s*\(|\btesting::": ("/gtest/gtest.h",),
    r"\bQTest::": ("/qtest.h",),
    r"\bQSignalSpy\b": ("/qsignalspy.h",),
}
PATTERNS = [(re.compile(pattern), headers) for pattern, headers in PROVIDED.items()]
TEST_PATTERNS = PATTERNS + [(re.compile(pattern), headers) for pattern, headers in TEST_PROVIDED.items()]
UNITY_INCLUDE = re.compile(r'^#include "(.+)"$', re.M)
# Comments, and string and character literals, name nothing the compiler needs.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                      re.S)
Q_OBJECT = re.compile(r"^\s*Q_OBJECT\b", re.M)
# What a header defines for a file that names it: a class, struct or enum with its body (a declaration
# alone does not make the type complete), an alias.
DEFINED = re.compile(r"\b(?:class|struct|union|enum(?:\s+class)?)\s+(?:[A-Z][A-Z0-9_]*\s+)*([A-Za-z_]\w*)"
                     r"\s*(?:final\s*)?(?::(?!:)[^;{]*)?\{"
                     r"|\busing\s+([A-Za-z_]\w*)\s*=|\btypedef\b[^;{]*?\b([A-Za-z_]\w*)\s*;")
WORD = re.compile(r"[A-Za-z_]\w*")
TEST_SUITE = re.compile(r"\bTEST\s*\(\s*\w+\s*,")
QUALIFIED = re.compile(r"::\s*~?[A-Za-z_]\w*")

# The folders of our own code; generated code lives in the build folder.
OWN_FOLDERS = ("src", "tests", "benchmarks", "fuzz")


def batches(database, source_root):
    """(directory, arguments, [sources in batch order]) for each compile, unity batches opened up."""
    roots = tuple(os.path.join(source_root, folder) + os.sep for folder in OWN_FOLDERS)
    for entry in database:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        path = entry["file"]
        if "/Unity/unity_" in path:
            with open(path, encoding="utf-8") as batch:
                files = UNITY_INCLUDE.findall(batch.read())
        else:
            files = [path]
        files = [os.path.normpath(os.path.join(entry["directory"], file)) for file in files]
        yield entry["directory"], arguments, [file for file in files if file.startswith(roots)]


def alone_arguments(arguments, source, last):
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
    return kept + last + [source]


def code_of(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return NOT_CODE.sub(" ", file.read())


@functools.lru_cache(maxsize=None)
def defined_in(header, nested_too=False):
    """The types and aliases a header defines where a file that includes it can name them as they are
    (not inside a class or function), or with nested_too anywhere: all of ours (generated ones too),
    Qt's classes; the standard library's and the other libraries' names are too common to tell anything."""
    ours = not header.startswith("/usr/")
    if not ours and "/qt6/" not in header:
        return frozenset()
    try:
        code = code_of(header)
    except OSError:
        return frozenset()
    nested = [] if nested_too else scopes(code)
    names = (name for match in DEFINED.finditer(code) if not inside(nested, match.start())
             for name in match.groups() if name)
    return frozenset(name for name in names if ours or re.fullmatch(r"Q[A-Z]\w+", name))


# A brace that opens or closes a scope; a namespace's (or extern "C"'s, its string gone) holds
# names as the file's own.
BRACE = re.compile(r"(\bnamespace\b[\w\s:]*|\bextern\s*)?\{|\}")


def scopes(code):
    """The outermost spans of code inside a class, function or initializer: a type defined there (a
    class's own `struct Shown`) is named only through them, never by a file as it is."""
    spans, opened, depth, namespaces = [], 0, 0, []
    for brace in BRACE.finditer(code):
        if brace.group(0) == "}":
            if depth:
                depth -= 1
                if not depth:
                    spans.append((opened, brace.end()))
            elif namespaces:
                namespaces.pop()
        elif depth or brace.group(1) is None:
            if not depth:
                opened = brace.start()
            depth += 1
        else:
            namespaces.append(brace.start())
    return spans


def inside(spans, position):
    index = bisect.bisect_right(spans, (position, position)) - 1
    return index >= 0 and spans[index][0] < position < spans[index][1]


@functools.lru_cache(maxsize=None)
def declared_in(header):
    """The classes and structs a header declares without defining them: `class QPaintEvent;`."""
    try:
        code = code_of(header)
    except OSError:
        return frozenset()
    return frozenset(FORWARD.findall(code))


FORWARD = re.compile(r"\b(?:class|struct)\s+([A-Za-z_]\w*)\s*;")


def needs_definition(name, code, included, declarations):
    """Whether the file may need the whole type `name`, and not only its declaration: it does unless
    the type is declared in what it includes and the file names it only as the type of a parameter or
    variable that it only hands over as it is (see handed_over), as an override of
    showEvent(QShowEvent *event) does that calls QWidget::showEvent(event)."""
    if not any(name in declared_in(header) for header in included):
        return True
    shape = re.compile(rf"{name}\s*(?:const\s*)?[*&]+\s*(?:const\s*)?(\w*)\s*(?=[,)=;{{])")
    declarators = [shape.match(code, use.start()) for use in re.finditer(rf"\b{name}\b", code)]
    if not all(declarators):
        return True
    for declarator in declarators:
        variable = declarator.group(1)
        if not variable:
            continue
        scope = re.compile(rf"\b{variable}\b")
        for use in scope.finditer(code, declarator.end(1), scope_end(code, declarator.end())):
            if not handed_over(code, use.start(), use.end(), name, declarations):
                return True
    return False


def scope_end(code, position):
    """Where the variable declared just before `position` goes out of scope: a parameter's function
    ends its body; anything else, as far as this can tell, at the end of the file."""
    depth = 0
    for index in range(position, len(code)):
        if code[index] == "(":
            depth += 1
        elif code[index] == ")":
            depth -= 1
            if depth < 0:
                break
        elif code[index] in ";{}" and depth == 0:
            return len(code)
    else:
        return len(code)
    # The body opens after the parameters and qualifiers, past a constructor's `: m_a(a), m_b{b}`.
    body = re.compile(r"(?:\)|\}|\bconst|\boverride|\bfinal|\bnoexcept|\bmutable)\s*\{|;")
    opening = body.search(code, index)
    if not opening or opening.group(0) == ";":
        return index
    depth = 0
    for index in range(opening.end() - 1, len(code)):
        if code[index] == "{":
            depth += 1
        elif code[index] == "}":
            depth -= 1
            if depth == 0:
                return index
    return len(code)


class Declarations:
    """What the file and the code it includes declare, looked up by name: the parameters of each
    function and the type of each pointer or reference (members mostly), to tell what a call takes."""

    def __init__(self, included, code):
        self.included = included
        self.code = code
        self._indexes = None

    @property
    def indexes(self):
        # Most files never ask: indexing every header they include costs more than the rest of the check.
        if self._indexes is None:
            self._indexes = [declarations_in(header) for header in sorted(self.included)] + [index_of(self.code)]
        return self._indexes

    def takes_as_is(self, callee, name):
        """Whether `callee` is a function that takes `name` by pointer or reference, or is itself
        such a pointer or reference."""
        taken = re.compile(rf"\b{name}\s*(?:const\s*)?[*&]")
        return any(name in pointers.get(callee, ())
                   or any(taken.search(parameters) for parameters in signatures.get(callee, ()))
                   for signatures, pointers, _ in self.indexes)

    def returned(self, function):
        """What the functions of that name return."""
        return set().union(*(returns.get(function, ()) for _, _, returns in self.indexes))


@functools.lru_cache(maxsize=None)
def declarations_in(header):
    return index_of(header_code(header))


def index_of(code):
    signatures, pointers, returns = (collections.defaultdict(list), collections.defaultdict(set),
                                     collections.defaultdict(set))
    for function, parameters in SIGNATURE.findall(code):
        signatures[function].append(parameters)
    for kind, variable in POINTER.findall(code):
        pointers[variable].add(kind)
    for kind, function in FUNCTION.findall(code):
        if kind not in NOT_TYPES:
            returns[function].add(kind)
    return dict(signatures), dict(pointers), dict(returns)


# A function's parameters, with one level of parentheses inside and empty braces (a default QString()
# or {}).
SIGNATURE = re.compile(r"\b([A-Za-z_]\w*)\s*\(((?:[^;{}()]|\{\s*\}|\([^;{}()]*\))*)\)")
POINTER = re.compile(r"\b([A-Za-z_]\w*)\s*(?:const\s*)?[*&]\s*(?:const\s*)?([A-Za-z_]\w*)\b(?!\s*\()")
RETURN = re.compile(r"\b([A-Za-z_]\w*)\s*[*&]\s*([A-Za-z_]\w*)\s*\(")
# A function with what it returns, by value too, and the words that look like such a type before a call.
FUNCTION = re.compile(r"\b([A-Za-z_]\w*)(?:\s*[*&]+\s*|\s+)([A-Za-z_]\w*)\s*\(")
NOT_TYPES = frozenset(("return", "co_return", "co_await", "co_yield", "new", "delete", "else", "case", "throw",
                       "sizeof", "emit", "operator", "goto", "do", "if", "while", "for", "switch"))


@functools.lru_cache(maxsize=None)
def header_code(header):
    try:
        return code_of(header)
    except OSError:
        return ""


def handed_over(code, start, end, name, declarations):
    """Whether code[start:end], a pointer or reference to `name`, is only handed over as it is, which
    needs no more than the declaration: a whole argument of a function or member declared with that
    type (QWidget::showEvent(event), m_defaults(defaults)), or a test for null."""
    before = code[max(0, start - 400):start].rstrip()
    after = code[end:end + 40].lstrip()
    if re.search(r"(?:\bif\s*\(|!|&&|\|\|)$", before) and after.startswith((")", "&&", "||", "?")):
        return True
    if before.endswith(("&", "*")) and not before.endswith(("&&", "**")):
        before = before[:-1].rstrip()  # its address, or what it points to: the same type either way
    if not before.endswith(("(", ",", "{")) or not after.startswith((",", ")", "}")):
        return False
    depth = 0
    for index in range(len(before) - 1, -1, -1):
        character = before[index]
        if character in ")]}":
            depth += 1
        elif character in "([{":
            if depth == 0:
                break
            depth -= 1
        elif character == ";":
            return False
    else:
        return False
    if before[index] == "[":
        return False
    # The function or member called, or for a braced initializer the variable and its type.
    callee = re.search(r"(?:([A-Za-z_]\w*)\s+)?([A-Za-z_]\w*)\s*(?:<[^<>;{}()]*>)?\s*$", before[:index])
    return bool(callee) and any(declarations.takes_as_is(candidate, name)
                                for candidate in callee.groups() if candidate)


def held_through_own_header(source, code, declarations, lendable):
    """The types that the source's own header only declares, yet names as what a member or a smart
    pointer holds: `class Pins; ... Pins *m_pins; QPointer<Pins> m_watched; std::unique_ptr<Pins> m_own;`.
    The source reaches them through its members (m_pins->count(), the QPointer's conversion, the
    unique_ptr's destructor in the class's own) without ever writing their name, and so needs their
    definition as surely as a file that names them; a plain pointer member that the source only sets
    in its constructor and hands over as it is (see handed_over) needs no more than the declaration."""
    header = os.path.splitext(source)[0] + ".h"
    if not os.path.isfile(header):
        return frozenset()
    header_text = code_of(header)
    declared = (declared_in(header) - defined_in(header, True)) & lendable
    held = set()
    for name in declared:
        if re.search(rf"\b(?:QPointer|QScopedPointer|std::unique_ptr)\s*<\s*{name}\s*>", header_text):
            held.add(name)
            continue
        for member in re.findall(rf"\b{name}\s*\*\s*(m_\w+)", header_text):
            # `, m_pins(pins)` in the constructor: what it is set from is checked where the file names it.
            if any(not (re.search(r"[:,]\s*$", code[max(0, use.start() - 40):use.start()])
                        and re.match(r"\s*[({]", code[use.end():]))
                   and not handed_over(code, use.start(), use.end(), name, declarations)
                   for use in re.finditer(rf"\b{member}\b", code)):
                held.add(name)
                break
    return frozenset(held)


@functools.lru_cache(maxsize=None)
def handed_out_by(header):
    """The types that one of our headers only declares, yet hands out from a function by pointer or
    reference: `class QLineEdit; ... QLineEdit *edit() const;`, with the function's name."""
    if header.startswith("/usr/"):
        return ()
    code = header_code(header)
    declared = declared_in(header) - defined_in(header, True)
    return tuple((name, function) for name, function in set(RETURN.findall(code)) if name in declared)


def handed_out(included, code, declarations, lendable):
    """The declared-only types of the file's headers that it takes from one of their functions and
    uses (field->edit()->setFocus()): it reaches them without naming them. A call whose result is
    dropped or handed over as it is needs no more; nor can a call tell which function it is when
    another function of that name, in what the file includes, hands out something else."""
    taken = set()
    for header in included:
        for name, function in handed_out_by(header):
            calls = list(re.finditer(rf"\b{function}\s*\(", code)) if name in lendable and name not in taken else ()
            if not calls or declarations.returned(function) - {name}:
                continue
            for call in calls:
                start, end = expression_start(code, call.start()), closing(code, call.end() - 1)
                dropped = re.search(r"[;{}]\s*$", code[max(0, start - 40):start]) \
                    and code[end:end + 40].lstrip().startswith(";")
                if not dropped and not handed_over(code, start, end, name, declarations):
                    taken.add(name)
                    break
    return frozenset(taken)


def expression_start(code, position):
    """Where the expression that ends in the call at `position` starts: `m_page.work()` for `work`."""
    before = re.search(r"(?:[A-Za-z_]\w*\s*(?:\(\s*\))?\s*(?:\.|->|::)\s*)*$",
                       code[max(0, position - 200):position])
    return position - len(before.group(0))


def closing(code, opening):
    """Just after the parenthesis that closes the one at `opening`."""
    depth = 0
    for index in range(opening, len(code)):
        if code[index] == "(":
            depth += 1
        elif code[index] == ")":
            depth -= 1
            if depth == 0:
                return index + 1
    return len(code)


# Each #include line as written; #include_next and computed includes name nothing this check needs.
INCLUDE_LINE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"\n]+)[>"]', re.M)


class IncludeGraph:
    """The headers each file includes without its batch and the precompiled header, for a fraction of a
    preprocessor run per file, and the same as such a run finds.

    Our own files (sources, tests, generated code) are followed through their #include lines, which
    no condition guards. The libraries' headers (Qt, the standard library, the others) are full of
    conditions, so the preprocessor reads all those that our files include in one run for each set of
    defines, and tells which #include lines of the branches it took lead where."""

    def __init__(self, own_roots):
        self.own_roots = own_roots
        self.lines = {}
        self.found = {}
        self.edges = {}

    def search_path(self, arguments):
        quoted, angled = [], []
        pending = None
        for argument in arguments[1:]:
            if pending is not None:
                pending.append(argument)
                pending = None
            elif argument in ("-I", "-isystem", "-iquote"):
                pending = quoted if argument == "-iquote" else angled
            elif argument.startswith("-iquote"):
                quoted.append(argument[len("-iquote"):])
            elif argument.startswith("-isystem"):
                angled.append(argument[len("-isystem"):])
            elif argument.startswith("-I"):
                angled.append(argument[2:])
        return tuple(quoted), tuple(angled) + system_include_dirs(arguments[0])

    def includes_in(self, path):
        if path not in self.lines:
            try:
                with open(path, encoding="utf-8", errors="replace") as file:
                    self.lines[path] = INCLUDE_LINE.findall(file.read())
            except OSError:
                self.lines[path] = []
        return self.lines[path]

    def find(self, name, places):
        key = (name, places)
        if key not in self.found:
            candidates = (os.path.normpath(os.path.join(place, name)) for place in places)
            # Not found anywhere: generated later, or a mistake the compile itself reports.
            self.found[key] = next((candidate for candidate in candidates if os.path.isfile(candidate)), name)
        return self.found[key]

    def children(self, path, search):
        key = (path, search)
        if key not in self.edges:
            quoted, angled = search
            self.edges[key] = [self.find(name, ((os.path.dirname(path),) + quoted + angled) if kind == '"' else angled)
                               for kind, name in self.includes_in(path)]
        return self.edges[key]

    def walk(self, job):
        """Our own files that the source reaches, and the other headers they include."""
        source, _, arguments = job
        search = self.search_path(arguments)
        own, foreign, stack = set(), set(), [source]
        while stack:
            for header in self.children(stack.pop(), search):
                if header in own or header in foreign:
                    continue
                if os.path.isabs(header) and not header.startswith(self.own_roots):
                    foreign.add(header)
                    continue
                own.add(header)
                if os.path.isabs(header):
                    stack.append(header)
        own.discard(source)
        return own, foreign

    def resolve(self, jobs, pool):
        """Each source's includes, or the preprocessor's complaint when it could not read one."""
        walked, wanted = {}, {}
        for job in jobs:
            walked[job[0]] = self.walk(job)
            entries = wanted.setdefault(module_defines(job[2]), (job[1], job[2], set()))[2]
            entries |= walked[job[0]][1]
        keys = list(wanted)
        graphs = dict(zip(keys, pool.map(self.library_graph, (wanted[key] for key in keys))))
        found = {}
        for source, directory, arguments in jobs:
            own, foreign = walked[source]
            graph = graphs[module_defines(arguments)]
            if graph is None:
                # Let the preprocessor say what it cannot read.
                found[source] = preprocessed_includes((source, directory, arguments))
                continue
            reached, stack = set(foreign), list(foreign)
            while stack:
                for header in graph.get(stack.pop(), ()):
                    if header not in reached:
                        reached.add(header)
                        stack.append(header)
            found[source] = (frozenset(own | reached), None)
        return found

    def library_graph(self, job):
        """What each library header includes, under one set of defines: one preprocessor run over all of
        them, which echoes each #include of a branch it takes, entered or already seen."""
        directory, arguments, headers = job
        search = self.search_path(arguments)
        text = "".join(f'#include "{header}"\n' for header in sorted(headers))
        result = subprocess.run(alone_arguments(arguments, "-", ["-E", "-dI", "-x", "c++"]), cwd=directory,
                                input=text, capture_output=True, text=True)
        if result.returncode != 0:
            return None
        graph, files, pending = {}, ["-"], None

        def read_already():
            # An include that no line marker entered: its header was read before.
            kind, name = pending
            places = ((os.path.dirname(files[-1]),) + search[0] + search[1]) if kind == '"' else search[1]
            graph.setdefault(files[-1], []).append(self.find(name, places))

        for line in result.stdout.splitlines():
            marker = LINE_MARKER.match(line) if line.startswith("# ") else None
            if marker:
                flags = marker.group(2).split()
                if "1" in flags:
                    path = os.path.normpath(marker.group(1))
                    graph.setdefault(files[-1], []).append(path)
                    files.append(path)
                    pending = None
                elif "2" in flags:
                    if pending:
                        read_already()
                        pending = None
                    files.pop()
                continue
            if not line.strip():
                continue
            if pending:
                read_already()
                pending = None
            if line.startswith("#") and (include := INCLUDE_LINE.match(line)):
                pending = include.groups()
        if pending:
            read_already()
        graph.pop("-", None)
        return graph


LINE_MARKER = re.compile(r'^# \d+ "((?:[^"\\]|\\.)*)"((?: \d)*)$')


def module_defines(arguments):
    """The defines that may change what a library header includes: which Qt modules the compile has."""
    return tuple(sorted(argument for argument in arguments if argument.startswith("-D")
                        and not argument.startswith(("-DMIRELO_", "-DQT_TESTCASE_"))))


@functools.lru_cache(maxsize=None)
def system_include_dirs(compiler):
    """The compiler's own folders for #include <...>, after those the compile names."""
    result = subprocess.run([compiler, "-x", "c++", "-std=c++23", "-E", "-v", "-"], input="",
                            capture_output=True, text=True)
    lines = result.stderr.splitlines()
    start = lines.index("#include <...> search starts here:") + 1
    return tuple(os.path.normpath(line.strip()) for line in lines[start:lines.index("End of search list.")])


def preprocessed_includes(job):
    """The headers the file includes without its batch and the precompiled header, as the preprocessor
    lists them."""
    source, directory, arguments = job
    result = subprocess.run(alone_arguments(arguments, source, ["-M", "-MG"]), cwd=directory,
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None, f"{source}: the preprocessor failed:\n{result.stderr.strip()}"
    headers = result.stdout.replace("\\\n", " ").split()[1:]
    return frozenset(os.path.normpath(header) for header in headers if header != source), None


def forced_header(directory, arguments):
    """What the compile force-includes: CMake's stand-in for the precompiled header, which includes it."""
    for flag, value in zip(arguments, arguments[1:]):
        if flag == "-include":
            try:
                with open(os.path.join(directory, value), encoding="utf-8") as file:
                    return file.read()
            except OSError:
                return None
    return None


def pch_problems(source, code, included, patterns, declared=frozenset()):
    """What the file names of the precompiled header without including it; a class it declares itself
    (`class QTimer;`, as a header does for its pointers) needs nothing more."""
    problems = []
    for pattern, headers in patterns:
        if (use := pattern.search(code)) and use.group(0).strip("( ") not in declared \
                and not any(path.endswith(header) for path in included for header in headers):
            problems.append(f"{source}: uses {use.group(0).rstrip('( ')}, but includes nothing that declares it "
                            f"(it compiles only with the precompiled header)")
    return problems


def compile_alone(job):
    source, directory, arguments = job
    result = subprocess.run(alone_arguments(arguments, source, ["-fsyntax-only"]), cwd=directory,
                            capture_output=True, text=True)
    if result.returncode != 0:
        return [f"{source}: does not compile on its own, without its batch and the precompiled header:\n"
                f"{result.stderr.strip()}"]
    return []


def own_header_jobs(jobs):
    """Each of our headers beside a source of the build, listed with that source's compile."""
    by_folder = {}
    for source, job in jobs.items():
        by_folder.setdefault(os.path.dirname(source), job)
    header_jobs = {}
    for folder, (_, directory, flags) in by_folder.items():
        for name in sorted(os.listdir(folder)):
            if name.endswith(".h"):
                header = os.path.join(folder, name)
                header_jobs[header] = (header, directory, flags)
    return header_jobs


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
                if not os.path.exists(source) or not Q_OBJECT.search(code_of(os.path.join(directory, name))):
                    continue
                with open(source, encoding="utf-8") as file:
                    if f'#include "moc_{stem}.cpp"' not in file.read():
                        problems.append(f'{source}: implements the Q_OBJECT class of {name} but does not end '
                                        f'with #include "moc_{stem}.cpp"')
    return problems


def lender(name, headers, source_root):
    """The headers, of those earlier files of the batch brought in, that define the lent type."""
    return (os.path.relpath(header, source_root) if header.startswith(source_root + os.sep) else header
            for header in headers if name in defined_in(header))


def configured_source(database):
    """The source tree the build was configured from, so that a checkout's script can check another's
    build; without CMake's cache, the tree this script is part of."""
    try:
        with open(os.path.join(os.path.dirname(os.path.abspath(database)), "CMakeCache.txt"),
                  encoding="utf-8") as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main():
    arguments = sys.argv[1:]
    every = "--alone" in arguments
    exact = "--exact" in arguments
    arguments = [argument for argument in arguments if argument not in ("--alone", "--exact")]
    if not arguments:
        sys.exit("usage: check-includes.py <build>/compile_commands.json [--alone] [--exact] [path fragment ...]")
    source_root = configured_source(arguments[0])
    wanted = arguments[1:]
    with open(arguments[0], encoding="utf-8") as file:
        database = json.load(file)
    compiles = [compile for compile in batches(database, source_root)
                if not wanted or any(fragment in source for source in compile[2] for fragment in wanted)]
    jobs = {source: (source, directory, flags) for directory, flags, sources in compiles for source in sources}
    workers = int(os.environ.get("MIRELO_CHECK_JOBS", "0")) or len(os.sched_getaffinity(0))
    problems = [] if wanted else missing_moc_includes(source_root)

    # The compiles with the tests' header, and the headers only it brings in, listed as a source's.
    library_header = os.path.join(source_root, "cmake", "pch.h")
    test_header = os.path.join(source_root, "cmake", "test-pch.h")
    tested = {id(compile) for compile in compiles if test_header in (forced_header(compile[0], compile[1]) or "")}
    headers = {}
    if tested:
        directory, flags, _ = next(compile for compile in compiles if id(compile) in tested)
        headers = {header: (header, directory, flags) for header in (library_header, test_header)}

    own_roots = tuple(os.path.join(source_root, folder) + os.sep for folder in OWN_FOLDERS)
    own_roots += (os.path.dirname(os.path.abspath(arguments[0])) + os.sep,)
    own_headers = {} if wanted else own_header_jobs(jobs)
    everything = {**jobs, **headers, **own_headers}
    with ThreadPoolExecutor(max_workers=workers) as pool:
        if exact:
            found = dict(zip(everything, pool.map(preprocessed_includes, everything.values())))
        else:
            found = IncludeGraph(own_roots).resolve(list(everything.values()), pool)
    test_only = set()
    if headers:
        for header in headers:
            if found[header][1]:
                problems.append(found[header][1])
        test_only = set(found[test_header][0] or ()) - set(found[library_header][0] or ()) - {library_header}
    # A header is read first by some file that includes it, with nothing of that file's before it: what
    # it names from the precompiled header, it must include itself.
    for header in own_headers:
        included, failure = found[header]
        if failure:
            problems.append(failure)
        elif header.startswith(os.path.join(source_root, "src") + os.sep):
            problems += pch_problems(header, code_of(header), included, PATTERNS, declared_in(header))
    alone, reasons = [], []
    for compile in compiles:
        directory, flags, sources = compile
        test_compile = id(compile) in tested
        # A Qt class of the tests' header is lent to every file of the batch, as an earlier file's would be.
        context = set(test_only) if test_compile else set()
        for source in sources:
            included, failure = found[source]
            chosen = not wanted or any(fragment in source for fragment in wanted)
            if failure:
                if chosen:
                    problems.append(failure)
                continue
            if chosen:
                code = code_of(source)
                problems += pch_problems(source, code, included, TEST_PATTERNS if test_compile else PATTERNS)
                # The types that only the files before it in the batch brought in, and that it names:
                # without the batch it sees at most a declaration of them, or nothing.
                # A name written after a qualifier (QCoro::Task, QEvent::Show) is the qualifier's, which
                # is itself a name the file uses; only a bare name can be one the batch lent.
                # The first argument of TEST() names a suite, not a type.
                names = set(WORD.findall(QUALIFIED.sub(" ", TEST_SUITE.sub(" ", code))))
                lendable = set().union(*(defined_in(header) for header in context - included))
                lendable -= set().union(*(defined_in(header, True) for header in included), defined_in(source, True))
                lent = set()
                if lendable:
                    declarations = Declarations(included, code)
                    held = held_through_own_header(source, code, declarations, lendable) \
                        | handed_out(included, code, declarations, lendable)
                    lent = {name for name in (names | held) & lendable
                            if name in held or needs_definition(name, code, included, declarations)}
                if every or lent:
                    alone.append(jobs[source])
                if lent:
                    reasons.append(f"{source}: compiled on its own for " + ", ".join(
                        f"{name} ({', '.join(sorted(lender(name, context - included, source_root)))})"
                        for name in sorted(lent)))
            context |= included
    with ThreadPoolExecutor(max_workers=workers) as pool:
        problems += [problem for found in pool.map(compile_alone, alone) for problem in found]
    for line in sorted(reasons) + sorted(problems):
        print(line)
    checked = sum(1 for source in jobs if not wanted or any(fragment in source for fragment in wanted))
    print(f"{checked} files checked, {len(alone)} of them compiled on their own, {len(problems)} problems")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
