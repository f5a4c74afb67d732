#!/usr/bin/env bash
# Installs the application built in $1 for this user under the prefix $2 (default ~/.local): the program
# (stripped, its debug information apart), its icon and the desktop entry through which the desktop hands
# mirelo: addresses (the end of a sign-in in the browser) back to the running Mirelo, and makes that entry
# the handler of those addresses where the desktop's tools are installed.
set -euo pipefail
build="$1"
prefix="${2:-$HOME/.local}"
# The program goes in stripped, as distributions install theirs. Its debug information stays apart in
# bin/.debug, where a debugger looks for the file that the program names. Both keep the time of the built
# program, so that the next install finds the program up to date and copies and strips it again only
# when it was built again.
program="$prefix/bin/mirelo"
debug="$prefix/bin/.debug/mirelo.debug"
installed="$(cmake --install "$build" --prefix "$prefix")"
if [[ ! -f "$debug" ]] || ! grep -qxF -- "-- Up-to-date: $program" <<<"$installed"; then
    mkdir -p "$(dirname "$debug")"
    objcopy --only-keep-debug --compress-debug-sections "$program" "$debug"
    chmod 644 "$debug"
    touch -r "$program" "$debug"
    objcopy --strip-debug --strip-unneeded --remove-section=.comment --add-gnu-debuglink="$debug" "$program"
    touch -r "$debug" "$program"
fi
applications="$prefix/share/applications"
entry="$(sed -n 's/^MIRELO_APP_ID:STRING=//p' "$build/CMakeCache.txt").desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$applications" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default "$entry" x-scheme-handler/mirelo
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor" || true
fi
