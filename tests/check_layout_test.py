#!/usr/bin/env python3
"""The layout check against small made-up trees: each broken rule is reported, a sound tree passes."""
import json
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

README = """# Made up
## Layout
| Folder | Layer | Kind | May use | What it holds |
|---|---|---|---|---|
| `src/core` | 1 | model | — | base (`Base`) |
| `src/store` | 2 | model | `core` | a model |
| `src/store/views` | 3 | view | `store`, `core` | its views |
| `src/other/views` | 4 | view | `core` | another feature's views |
## Next
"""

SOUND = {
    'mirelo_core': {'folder': 'src/core', 'links': ['mirelo_options', 'Qt6::Core']},
    'mirelo_store': {'folder': 'src/store', 'links': ['mirelo_options', 'mirelo_core', 'Qt6::Network']},
    'mirelo_store_views': {'folder': 'src/store/views',
                           'links': ['mirelo_store', 'mirelo_core', 'Qt6::Widgets']},
    'mirelo_other_views': {'folder': 'src/other/views', 'links': ['mirelo_core', 'Qt6::Widgets']},
}
SOURCES = {
    'src/core/Base.h': '#pragma once\n',
    'src/store/Store.h': '#include "core/Base.h"\n',
    'src/store/views/StoreView.cpp': '#include "store/Store.h"\n#include "core/Base.h"\n#include "moc_StoreView.cpp"\n',
    'src/other/views/OtherView.cpp': '#include "core/Base.h"\n#include "OtherView.moc"\n',
}


def run(libraries, sources=SOURCES, readme=README):
    with tempfile.TemporaryDirectory() as root:
        for path, text in sources.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            open(os.path.join(root, path), 'w').write(text)
        open(os.path.join(root, 'README.md'), 'w').write(readme)
        links = os.path.join(root, 'library-links.json')
        json.dump(libraries, open(links, 'w'))
        result = subprocess.run([sys.executable, CHECK, os.path.join(root, 'README.md'), links],
                                capture_output=True, text=True)
        return result.returncode, result.stdout


def changed(name, **fields):
    libraries = json.loads(json.dumps(SOUND))
    libraries[name].update(fields)
    return libraries


cases = [
    ('a sound tree', SOUND, SOURCES, README, None),
    ('a model that links Widgets', changed('mirelo_store', links=['mirelo_core', 'Qt6::Widgets']), SOURCES, README,
     'mirelo_store is a model and links Qt6::Widgets.'),
    ('a model that links a view', changed('mirelo_store', links=['mirelo_core', 'mirelo_store_views']),
     dict(SOURCES, **{'src/store/Store.h': '#include "core/Base.h"\n#include "store/views/StoreView.h"\n',
                      'src/store/views/StoreView.h': ''}),
     README.replace('| `src/store` | 2 | model | `core` |', '| `src/store` | 5 | model | `core`, `store/views` |'),
     "mirelo_store is a model and links mirelo_store_views, which is a feature's views."),
    ('a link upwards', changed('mirelo_store', links=['mirelo_core']), SOURCES,
     README.replace('| `src/store` | 2 |', '| `src/store` | 1 |'),
     'mirelo_store (layer 1) links mirelo_core, which is not below it (layer 1).'),
    ('a layer past the deepest', SOUND, SOURCES, README.replace('| `src/other/views` | 4 |', '| `src/other/views` | 11 |'),
     'src/other/views is on layer 11; the layers run from 1 to 10.'),
    ("a feature's views that link another's", changed('mirelo_other_views', links=['mirelo_core', 'mirelo_store_views']),
     dict(SOURCES, **{'src/other/views/OtherView.cpp': '#include "core/Base.h"\n#include "store/views/StoreView.h"\n',
                      'src/store/views/StoreView.h': ''}),
     README.replace('| `src/other/views` | 4 | view | `core` |', '| `src/other/views` | 4 | view | `core`, `store/views` |'),
     "mirelo_other_views is a feature's views and links mirelo_store_views, which is a feature's views."),
    ('a link the row forbids', changed('mirelo_core', links=['mirelo_store']), SOURCES, README,
     'mirelo_core links the library of src/store, which its row does not allow.'),
    ('a header of an unlinked library', SOUND, dict(SOURCES, **{'src/core/Base.h': '#include "store/Store.h"\n'}), README,
     'src/core/Base.h includes "store/Store.h", but mirelo_core does not link mirelo_store.'),
    ('a link no source uses', changed('mirelo_store', links=['mirelo_core']), dict(SOURCES, **{'src/store/Store.h': ''}),
     README, 'mirelo_store links mirelo_core, whose headers none of its sources include.'),
    ("another source's moc output", SOUND, dict(SOURCES, **{'src/other/views/OtherView.cpp': '#include "core/Base.h"\n#include "StoreView.moc"\n'}),
     README, 'src/other/views/OtherView.cpp includes "StoreView.moc", which is no library\'s header.'),
    ('a folder the README leaves out', SOUND, SOURCES, README.replace('| `src/store/views` | 3 | view | `store`, `core` | its views |\n', ''),
     'src/store/views is missing from the Layout table of the README.'),
    ('a class named in two rows', SOUND, SOURCES, README.replace('| a model |', '| a model over `Base` |'),
     '`Base` is named in the rows of src/core and src/store; only the row of the library that holds it names it.'),
    ('a row that names a class no header has', SOUND, SOURCES, README.replace('| its views |', '| its views (`StoreView`) |'),
     'The row of src/store/views names `StoreView`, which is no header\'s name under src/.'),
    ('a library not named after its folder', dict(SOUND, mirelo_views=SOUND['mirelo_store_views']), SOURCES, README,
     'src/store/views builds two libraries'),
]

failures = 0
for name, libraries, sources, readme, expected in cases:
    code, output = run(libraries, sources, readme)
    if expected is None:
        ok = code == 0 and output == ''
    else:
        ok = code == 1 and expected in output
    if not ok:
        failures += 1
        print(f'FAILED: {name}: exit {code}, said:\n{output}')
print(f'{len(cases) - failures} of {len(cases)} cases as expected')
sys.exit(1 if failures else 0)
