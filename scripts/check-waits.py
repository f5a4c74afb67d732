#!/usr/bin/env python3
"""Fails when a test waits with a fixed limit of its own that a loaded machine can reach.

A test waits for the event it set going under the suite's limit (`eventually`, `caught`, `eventLimit`
in tests/support/support/Eventually.h), which is a safety net and never the thing measured. Qt's own
waits take a few seconds when no limit is given (QSignalSpy::wait, QProcess::waitFor..., QTRY_...,
qWaitForWindowExposed), and a limit written as a number is one that load can reach.

    scripts/check-waits.py <tests folder>
"""

import os
import re
import sys

NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"', re.S)
# A limit given as a number of milliseconds or seconds; 0 and -1 are not limits (a poll, no limit).
NUMBER = r"\s*(?:[1-9][\d']*(?:ms|s)?|\d+(?:ms|s))\s*"
FIXED = [
    (re.compile(r"\bQTest::qWaitFor\s*\("), "QTest::qWaitFor: wait with eventually()"),
    (re.compile(r"\bQTRY_\w+\("), "a QTRY_ macro waits at most five seconds: wait with eventually()"),
    (re.compile(r"^(?:(?!co_await)[^\n])*?\b\w+(?:\.|->)wait\((?:" + NUMBER + r")?\)", re.M),
     "a signal wait with a fixed limit: use caught() or wait(int(eventLimit.count()))"),
    (re.compile(r"(?<!\)\.)\bwaitFor(?:Finished|Started|ReadyRead|Connected|BytesWritten|Disconnected|NewConnection)"
                r"\((?:" + NUMBER + r")?\)"),
     "a process or socket wait with a fixed limit: give it int(eventLimit.count())"),
    (re.compile(r"\bqWaitForWindow(?:Exposed|Active)\((?:[^(),]|\([^()]*\))*\)"),
     "a window wait with its default limit: give it int(eventLimit.count())"),
    (re.compile(r"\bQDeadlineTimer\s+\w+\s*[({]" + NUMBER + r"[)}]"),
     "a deadline of a fixed time: use eventLimit"),
]


# A limit written as a number: 1500ms, 5s, std::chrono::seconds(5), std::chrono::milliseconds{1500}.
LIMIT = re.compile(r"(?:(\d[\d']*)ms|(\d+)s|std::chrono::milliseconds\s*[({]\s*(\d[\d']*)\s*[)}]"
                   r"|std::chrono::seconds\s*[({]\s*(\d+)\s*[)}])")


def milliseconds(text):
    """The number of milliseconds that a limit written as a number stands for, or None."""
    limit = LIMIT.fullmatch(text.strip())
    if not limit:
        return None
    in_milliseconds = limit.group(1) or limit.group(3)
    if in_milliseconds:
        return int(in_milliseconds.replace("'", ""))
    return int(limit.group(2) or limit.group(4)) * 1000


# A helper's limit given as a default argument: `std::chrono::milliseconds timeout = std::chrono::seconds(5))`.
DEFAULT_LIMIT = re.compile(r"std::chrono::\w+\s+\w+\s*=\s*((?:std::chrono::\w+\s*[({][^(){}]*[)}])|[\w']+)\s*[,)]")


def calls(code, name):
    """Yields each call of name as its offset and its arguments' texts, split at the top level."""
    for call in re.finditer(r"\b" + name + r"\(", code):
        depth, last, arguments, at = 1, call.end(), [], call.end()
        while depth and at < len(code):
            depth += {"(": 1, "[": 1, "{": 1, ")": -1, "]": -1, "}": -1}.get(code[at], 0)
            if code[at] == "," and depth == 1:
                arguments.append(code[last:at])
                last = at + 1
            at += 1
        arguments.append(code[last:at - 1])
        yield call.start(), arguments


def short_limits(code):
    """Yields the offset and the reason of each limit written as a number under the suite's limit of 60 s:
    a runTask(task, limit) (a longer one is a test of bulk work that needs more), a withTimeout(task,
    limit) of a second or more (a shorter one is the time-out that the test waits for), and a helper's
    default limit."""
    for offset, arguments in calls(code, "runTask"):
        limit = milliseconds(arguments[1]) if len(arguments) == 2 else None
        if limit is not None and limit < 60_000:
            yield offset, "runTask: a limit under the suite's: leave it out for eventLimit"
    for offset, arguments in calls(code, "withTimeout"):
        limit = milliseconds(arguments[1]) if len(arguments) == 2 else None
        if limit is not None and 1_000 <= limit < 60_000:
            yield offset, "withTimeout: a limit that load can reach: give it eventLimit"
    for default in DEFAULT_LIMIT.finditer(code):
        limit = milliseconds(default.group(1))
        if limit is not None and limit < 60_000:
            yield default.start(), "a default limit under the suite's: wait with eventLimit"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check-waits.py <tests folder>")
    problems = []
    for directory, folders, files in os.walk(sys.argv[1]):
        folders[:] = [folder for folder in folders if folder != "node_modules"]
        for name in files:
            # The programs that tests start (fake servers, the demo) wait as programs do.
            if not name.endswith((".cpp", ".h")) or name == "Eventually.h" or name.endswith("Main.cpp") \
                    or os.path.basename(directory) == "e2e":
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as file:
                code = NOT_CODE.sub(lambda match: re.sub(r"[^\n]", " ", match.group(0)), file.read())
            for pattern, why in FIXED:
                for match in pattern.finditer(code):
                    line = code.count("\n", 0, match.start()) + 1
                    problems.append(f"{path}:{line}: {match.group(0).strip()[-60:]}: {why}")
            for offset, why in short_limits(code):
                line = code.count("\n", 0, offset) + 1
                problems.append(f"{path}:{line}: {why}")
    for problem in sorted(problems):
        print(problem)
    print(f"{len(problems)} fixed waits")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
