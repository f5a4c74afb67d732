#!/bin/sh
# Installs the built application for a person under a throwaway prefix, as scripts/run.sh does under
# ~/.local, and checks what the desktop needs to hand mirelo: addresses back: the entry's handler line,
# a program where its Exec line points, and the icon it names.
#   user_install.sh <install-user.sh> <build folder>
set -u
install_user=$1 build=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export HOME XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$XDG_CONFIG_HOME"
prefix="$work/prefix with space"

"$install_user" "$build" "$prefix" || fail "install-user.sh failed"
id=$(sed -n 's/^MIRELO_APP_ID:STRING=//p' "$build/CMakeCache.txt")
entry="$prefix/share/applications/$id.desktop"
[ -f "$entry" ] || fail "no desktop entry at $entry"
cat "$entry"
grep -qx 'Type=Application' "$entry" || fail "the entry is not an application"
grep -q '^MimeType=.*x-scheme-handler/mirelo;' "$entry" || fail "the entry does not handle mirelo: addresses"
grep -qxF "Exec=\"$prefix/bin/mirelo\" %u" "$entry" || fail "the Exec line does not start the installed program with the address"
[ -x "$prefix/bin/mirelo" ] || fail "no program at $prefix/bin/mirelo"
grep -qx "Icon=$id" "$entry" || fail "the entry does not name the icon $id"
[ -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon $id.svg"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
fi
if command -v xdg-mime >/dev/null 2>&1; then
    [ "$(xdg-mime query default x-scheme-handler/mirelo)" = "$id.desktop" ] || fail "the entry is not the handler of mirelo:"
fi
echo "installed under $prefix"
