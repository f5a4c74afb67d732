#!/bin/sh
# Runs a compile that only checks its source (-fsyntax-only writes no object), then leaves an empty
# object in place of the one named after -o, so that the build sees the step done until the source
# or a header it reads changes.
"$@" || exit
while [ $# -gt 1 ]; do
    if [ "$1" = -o ]; then
        : >"$2"
        exit 0
    fi
    shift
done
