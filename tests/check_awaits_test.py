#!/usr/bin/env python3
"""The await check against small made-up sources: each temporary that an awaiting statement holds is
reported on the line of its co_await, and code that only looks like one passes."""
import os
import re
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

cases = [
    # The shape a joined Codex session crashed on: the exit action built inside the awaited call.
    ('a capturing lambda handed to the awaited call', '''
QCoro::Task<Result> CodexServer::join(QString shell, QString executable, ExitAction onExit)
{
    const OwnerGuard guard(this);
    const Result joined = co_await joinDaemon(shell, executable, [onExit] {
        if (onExit)
            onExit(std::nullopt);
    });
    co_return joined;
}
''', [5]),
    ('an empty braced list for a parameter', 'Task<> f() {\n    co_await start(std::move(git), arguments, {});\n}\n', [2]),
    ('a designated aggregate', 'Task<> f() {\n    co_await run(Options{.limit = 5s,\n                         .quiet = true});\n}\n', [2]),
    ('a braced list over lines', 'Task<> f() {\n    const auto reply = co_await call(\n        method,\n        QJsonObject{{"id", 1}});\n}\n',
     [2]),
    ('a std::function made from a lambda', 'Task<> f() {\n    co_await later(std::function<void()>([this] { go(); }));\n}\n', [2]),
    ('a coroutine lambda called in place', 'Task<> f() {\n    co_await [](int n) -> QCoro::Task<> { co_return; }(1);\n}\n', [2]),
    ('a lambda in a condition', 'Task<> f() {\n    if (!co_await waitFor([&] { return done; }))\n        co_return;\n}\n', [2]),
    ('an await inside a braced list', 'Task<> f() {\n    const QJsonObject o{{"a", co_await read()}};\n}\n', [2]),
    ('a lambda with a trailing return type', 'Task<> f() {\n    co_await each(items, [](const Item &i) -> std::optional<int> { return i.n; });\n}\n',
     [2]),
    ('two statements, each reported',
     'Task<> f() {\n    co_await a({});\n    x = 1;\n    co_await b([] {});\n}\n', [2, 4]),
    ('a lambda named with auto, which the call turns into a std::function',
     'Task<> f() {\n    auto done = [onExit] { onExit(); };\n    co_await joinDaemon(shell, std::move(done));\n}\n', [3]),
    # What only looks like a temporary, or awaits outside the statement that holds one.
    ('named before the await',
     'Task<> f() {\n    std::function<void()> done = [onExit] { onExit(); };\n    const QJsonObject params{{"id", 1}};\n'
     '    co_await joinDaemon(shell, std::move(done), params);\n}\n', []),
    ('a lambda named with auto and called, or named in another function',
     'Task<> f() {\n    auto next = [this] { return m_next; };\n    co_await start(next(), done);\n}\n'
     'Task<> g() {\n    {\n        auto done = [] {};\n    }\n    co_await finish(done);\n}\n', []),
    ('calls, subscripts and members', 'Task<> f() {\n    co_await x.value();\n    co_await open(found[row], list[0][1]);\n'
                                      '    co_return co_await std::move(task);\n}\n', []),
    ('braces in strings, characters and comments',
     'Task<> f() {\n    co_await write("{[x]}", \'{\', 65\'536, /* [] { } */ R"({"a": [1]})"); // {}\n}\n', []),
    ('a block after the awaiting condition',
     'Task<> f() {\n    if (!co_await std::move(settling)) {\n        report({});\n    }\n'
     '    while (co_await next()) { list.append({}); }\n'
     '    for (const auto &item : co_await items()) { use([item] {}); }\n}\n', []),
    ('an await inside a lambda body',
     'Task<> f() {\n    waits.push_back([](QPointer<A> a) -> QCoro::Task<> {\n        if (a && a->busy())\n'
     '            co_await qCoro(a.get(), &A::done);\n    }(agent));\n}\n', []),
    ('the statement after a block', 'Task<> f() {\n    if (a) {\n        b({1, 2});\n    }\n    co_await c();\n'
                                    '    else_ = co_await d(e);\n}\n', []),
    ('a preprocessor line', '#define LATER(x) co_await later([] { x; })\nTask<> f() {\n    co_await g();\n}\n', []),
]

failures = 0
with tempfile.TemporaryDirectory() as root:
    for number, (name, source, lines) in enumerate(cases):
        folder = os.path.join(root, str(number))
        os.makedirs(folder)
        with open(os.path.join(folder, 'Made.cpp'), 'w') as file:
            file.write(source)
        result = subprocess.run([sys.executable, CHECK, folder], capture_output=True, text=True)
        found = [int(line) for line in re.findall(r'Made\.cpp:(\d+):', result.stdout)]
        if found != lines or result.returncode != (1 if lines else 0):
            failures += 1
            print(f'FAILED: {name}: exit {result.returncode}, wanted lines {lines}, said:\n{result.stdout}')
print(f'{len(cases) - failures} of {len(cases)} cases as expected')
sys.exit(1 if failures else 0)
