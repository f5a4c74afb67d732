#!/usr/bin/env python3
"""The include check against a small made-up tree built in batches with a forced header: each kind of
hidden missing include is reported (the tests' header's too, and a header's own), both ways of listing includes find the same, and a file that
names a type only as an unused parameter, or hands it over as it is, is not compiled on its own."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

SOURCES = {
    # What the forced header gives every file of the build.
    'pch.h': '#include <optional>\n#include <string>\n',
    'src/a/Types.h': '#pragma once\nstruct Lent { int value = 0; };\n',
    'src/a/Events.h': '#pragma once\nclass Event;\nvoid handle(Event *event);\n',
    'src/a/EventDefinition.h': '#pragma once\nclass Event { public: int x = 0; };\n',
    'src/a/Pins.h': '#pragma once\nstruct Pins { int count = 0; };\n',
    'src/a/First.cpp': ('#include "a/Types.h"\n#include "a/EventDefinition.h"\n#include "a/Pins.h"\n'
                        '#include "a/Panel.h"\n#include "a/Derived.h"\n'
                        'int first() { return Lent{}.value; }\n'),
    # Lent is defined only by a header the first file of the batch included.
    'src/a/Borrower.cpp': '#include <string>\nint borrower() { Lent lent; return lent.value; }\n',
    # std::optional comes only from the forced header.
    'src/a/Forced.cpp': '#include <string>\nstd::optional<int> forced() { return 1; }\n',
    # Event is whole here only thanks to the first file, but an unused parameter needs no more than
    # the declaration that Events.h gives.
    'src/a/Handler.cpp': '#include "a/Events.h"\nvoid handle(Event *) {}\n',
    # This one reads the event through its parameter, so it needs the whole type.
    'src/a/Reader.cpp': '#include "a/Events.h"\nint read(Event *event) { return event->x; }\n',
    'src/a/Sound.cpp': '#include "a/Types.h"\n#include <optional>\nstd::optional<Lent> sound() { return Lent{}; }\n',
    # Members of a type the header only declares, used without naming it: the smart pointer's destructor
    # in the class's own, and a read through the pointer. Only the batch makes Pins whole for them.
    'src/a/Owner.h': ('#pragma once\n#include <memory>\nstruct Pins;\n'
                      'struct Owner { Owner(); ~Owner(); std::unique_ptr<Pins> m_pins; };\n'),
    'src/a/Owner.cpp': '#include "a/Owner.h"\nOwner::Owner() = default;\nOwner::~Owner() = default;\n',
    'src/a/Counter.h': ('#pragma once\nstruct Pins;\n'
                        'class Counter { public: int count() const; private: Pins *m_pins = nullptr; };\n'),
    'src/a/Counter.cpp': '#include "a/Counter.h"\nint Counter::count() const { return m_pins->count; }\n',
    # A type the file takes from a function of a header that only declares it.
    'src/a/Field.h': '#pragma once\nstruct Pins;\nstruct Field { Pins *pins() const; };\n',
    'src/a/Taker.cpp': '#include "a/Field.h"\nint take(const Field &field) { return field.pins()->count; }\n',
    # The same member, with the header that defines its type.
    'src/a/Watcher.h': ('#pragma once\nstruct Pins;\n'
                        'class Watcher { public: int count() const; private: Pins *m_pins = nullptr; };\n'),
    'src/a/Watcher.cpp': '#include "a/Watcher.h"\n#include "a/Pins.h"\nint Watcher::count() const { return m_pins->count; }\n',
    # A header is read first by whichever file includes it: what it names of the forced header it
    # must include itself, though every file that includes it does; a class it declares itself is enough.
    'src/a/Expects.h': '#pragma once\nstd::optional<int> expects();\n',
    'src/a/Declares.h': '#pragma once\nclass QTimer;\nQTimer *timer();\n',
    # Lent types that a file needs no more than the declaration of. An event handed on to the function
    # that takes it, or tested for null; the other function's `event` is another variable.
    'src/a/Forwarder.cpp': ('#include "a/Events.h"\nstruct Other { int x = 0; };\n'
                            'int other(Other *event) { return event->x; }\n'
                            'void forward(Event *event) { if (!event) return; handle(event); }\n'),
    # A reference kept in a member of that type, and handed to a function with a defaulted parameter.
    'src/a/Keeper.h': ('#pragma once\nstruct Pins;\nvoid remember(Pins &pins, int times = {});\n'
                       'class Keeper { public: explicit Keeper(Pins &pins); private: Pins &m_pins; };\n'),
    'src/a/Keeper.cpp': '#include "a/Keeper.h"\nKeeper::Keeper(Pins &pins) : m_pins(pins) { remember(pins); }\n',
    # A pointer member set in the constructor, tested and handed on.
    'src/a/Column.h': ('#pragma once\nstruct Pins;\nvoid show(Pins &pins);\n'
                       'class Column { public: explicit Column(Pins *pins); void refresh(); private: Pins *m_pins; };\n'),
    'src/a/Column.cpp': ('#include "a/Column.h"\nColumn::Column(Pins *pins) : m_pins(pins) {}\n'
                         'void Column::refresh() { if (m_pins) show(*m_pins); }\n'),
    # What a function hands out, dropped or handed on.
    'src/a/Passer.cpp': ('#include "a/Field.h"\nvoid keep(Pins *pins);\n'
                         'void pass(const Field &field) { field.pins(); keep(field.pins()); }\n'),
    # pins() of another class, which hands out a whole type.
    'src/a/Menu.h': '#pragma once\nstruct Item { int count = 0; };\nstruct Menu { Item *pins() const; };\n',
    'src/a/Lister.cpp': '#include "a/Field.h"\n#include "a/Menu.h"\nint list(const Menu &menu) { return menu.pins()->count; }\n',
    # ... or a value.
    'src/a/Tally.h': '#pragma once\nstruct Tally { int pins() const; };\n',
    'src/a/Tallier.cpp': '#include "a/Field.h"\n#include "a/Tally.h"\nint tally(const Tally &tally) { return tally.pins() + 1; }\n',
    # A type of a class's own, defined inside it: Panel's Shown is not the Shown this file defines.
    'src/a/Panel.h': '#pragma once\nclass Panel { public: struct Shown { int rows = 0; }; Shown shown; };\n',
    'src/a/Bar.cpp': ('class Bar { struct Shown; Shown *m_shown = nullptr; public: int rows() const; };\n'
                      'struct Bar::Shown { int rows = 0; };\nint Bar::rows() const { return m_shown ? m_shown->rows : 0; }\n'),
    # Handed to a function that takes its base: the conversion needs the whole type.
    'src/a/Bases.h': '#pragma once\nstruct Base {};\nstruct Derived;\nvoid take(Base *base);\n',
    'src/a/Derived.h': '#pragma once\n#include "a/Bases.h"\nstruct Derived : Base {};\n',
    'src/a/Upcaster.cpp': '#include "a/Bases.h"\nvoid up(Derived *derived) { take(derived); }\n',
    # The test programs' forced header adds GoogleTest and a class of its own to the libraries' one.
    'cmake/pch.h': '#pragma once\n#include <optional>\n',
    'cmake/test-pch.h': '#pragma once\n#include "pch.h"\n#include "Spy.h"\n#include <gtest/gtest.h>\n',
    'cmake/Spy.h': '#pragma once\nstruct Spy { int count = 0; };\n',
    # Spy comes only from the tests' header, and TEST from GoogleTest, which the file never includes.
    'tests/t/Spied.cpp': '#include <string>\nint spied() { Spy spy; return spy.count; }\n',
    'tests/t/Forgets.cpp': '#include <string>\nTEST(Forgets, GoogleTest) {}\n',
    'tests/t/Includes.cpp': '#include <gtest/gtest.h>\n#include "Spy.h"\nTEST(Includes, Spy) { EXPECT_EQ(Spy{}.count, 0); }\n',
    # A suite that has the name of the tests' header's class, which the test never uses.
    'tests/t/Suite.cpp': '#include <gtest/gtest.h>\nTEST(Spy, NamesOnlyTheSuite) { EXPECT_EQ(1, 1); }\n',
}
BATCH = ['First', 'Borrower', 'Forced', 'Handler', 'Reader', 'Sound', 'Owner', 'Counter', 'Taker', 'Watcher',
         'Forwarder', 'Keeper', 'Column', 'Passer', 'Lister', 'Tallier', 'Bar', 'Upcaster']
TEST_BATCH = ['Spied', 'Forgets', 'Includes', 'Suite']


def check(root, *options):
    build = os.path.join(root, 'build')
    batch = os.path.join(build, 'a', 'Unity', 'unity_0_cxx.cxx')
    os.makedirs(os.path.dirname(batch))
    with open(batch, 'w') as file:
        file.writelines(f'#include "{root}/src/a/{name}.cpp"\n' for name in BATCH)
    command = (f'g++ -std=c++23 -I{root}/src -Winvalid-pch -include {root}/pch.h '
               f'-o a.o -c {batch}')
    # The tests' batch force-includes CMake's stand-in, which includes the tests' header.
    test_batch = os.path.join(build, 't', 'Unity', 'unity_0_cxx.cxx')
    os.makedirs(os.path.dirname(test_batch))
    with open(test_batch, 'w') as file:
        file.writelines(f'#include "{root}/tests/t/{name}.cpp"\n' for name in TEST_BATCH)
    with open(os.path.join(build, 't', 'cmake_pch.hxx'), 'w') as file:
        file.write(f'#include "{root}/cmake/test-pch.h"\n')
    test_command = (f'g++ -std=c++23 -I{root}/src -I{root}/cmake -Winvalid-pch -include {build}/t/cmake_pch.hxx '
                    f'-o t.o -c {test_batch}')
    with open(os.path.join(build, 'compile_commands.json'), 'w') as file:
        json.dump([{'directory': build, 'command': command, 'file': batch},
                   {'directory': build, 'command': test_command, 'file': test_batch}], file)
    result = subprocess.run([sys.executable, os.path.join(root, 'scripts', 'check-includes.py'),
                             os.path.join(build, 'compile_commands.json'), *options],
                            capture_output=True, text=True)
    shutil.rmtree(build)
    return result


def main():
    with tempfile.TemporaryDirectory() as root:
        for path, text in SOURCES.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as file:
                file.write(text)
        os.makedirs(os.path.join(root, 'scripts'))
        shutil.copy(CHECK, os.path.join(root, 'scripts', 'check-includes.py'))

        graph = check(root)
        exact = check(root, '--exact')
        failures = []
        if graph.stdout != exact.stdout:
            failures.append(f'the two ways of listing includes differ:\n{graph.stdout}\n---\n{exact.stdout}')
        lines = graph.stdout.splitlines()
        expected = {
            'Borrower.cpp: does not compile on its own': 'a type that only the batch brought in',
            'Forced.cpp: uses std::': 'a type of the forced header',
            'Reader.cpp: does not compile on its own': 'a parameter whose type the file reads',
            'Owner.cpp: does not compile on its own': 'a smart pointer member to a type only declared',
            'Counter.cpp: does not compile on its own': 'a pointer member read through, to a type only declared',
            'Taker.cpp: does not compile on its own': 'a type taken from a function, only declared',
            'Spied.cpp: does not compile on its own': "a type of the tests' header",
            'Forgets.cpp: uses TEST,': "GoogleTest from the tests' header",
            'Expects.h: uses std::': 'a header that leans on the forced header',
            'Upcaster.cpp: does not compile on its own': 'a pointer handed to a function that takes its base',
        }
        for start, what in expected.items():
            folder = os.path.join(root, 'tests', 't') if start.startswith(('Spied', 'Forgets')) else os.path.join(root, 'src', 'a')
            if not any(line.startswith(os.path.join(folder, start)) for line in lines):
                failures.append(f'{what} is not reported:\n{graph.stdout}')
        if graph.returncode != 1:
            failures.append(f'the check exits with {graph.returncode}, not 1')
        summary = lines[-1] if lines else ''
        # Borrower, Reader, Owner, Counter, Taker, Upcaster and Spied only: Handler's unused parameter and
        # the files that only hand their lent types on need no compile of their own, and Watcher and
        # Includes include what they use.
        if not summary.startswith('22 files checked, 7 of them compiled on their own, 10 problems'):
            failures.append(f'unexpected summary: {summary}')
        sound = ('Sound.cpp', 'Handler.cpp', 'Watcher.cpp', 'Includes.cpp', 'Declares.h', 'Forwarder.cpp', 'Keeper.cpp',
                 'Column.cpp', 'Passer.cpp', 'Lister.cpp', 'Tallier.cpp', 'Bar.cpp', 'Suite.cpp')
        if any(name in line for line in lines for name in sound):
            failures.append(f'a sound file is reported:\n{graph.stdout}')
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
