#!/bin/sh
# Installs the built application for a person under throwaway prefixes, as scripts/run.sh does under
# ~/.local, and checks what the desktop needs to hand mirelo: addresses back: the entry's handler line, a
# stripped program that starts (its debug information kept apart) where its Exec line points (written as the desktop entry format has it, for a plain path, a path
# with a space and one with the characters that take escapes), and the icon it names. Where xdg-utils is
# installed, the entry is the handler of mirelo: addresses, and the generic opener (a desktop that is
# neither GNOME nor KDE) hands such an address to the program. An install from an unchanged build leaves
# the program as it was.
#   user_install.sh <install-user.sh> <build folder>
set -u
install_user=$1 build=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
id=$(sed -n 's/^MIRELO_APP_ID:STRING=//p' "$build/CMakeCache.txt")
# The same answers on every desktop: the generic tools, no session bus to ask, nothing of the person's.
unset DBUS_SESSION_BUS_ADDRESS BROWSER WAYLAND_DISPLAY KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DESKTOP_SESSION
XDG_CURRENT_DESKTOP=X-Generic XDG_DATA_DIRS=$work/system
export XDG_CURRENT_DESKTOP XDG_DATA_DIRS
mkdir -p "$work/system"

# install <prefix> <the Exec line expected>: installs for a person whose ~/.local is <prefix>.
install() {
    prefix=$1
    HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$prefix/share
    export HOME XDG_CONFIG_HOME XDG_DATA_HOME
    rm -rf "$HOME" && mkdir -p "$XDG_CONFIG_HOME"
    "$install_user" "$build" "$prefix" || fail "install-user.sh failed for $prefix"
    entry="$prefix/share/applications/$id.desktop"
    [ -f "$entry" ] || fail "no desktop entry at $entry"
    cat "$entry"
    grep -qx 'Type=Application' "$entry" || fail "the entry is not an application"
    grep -q '^MimeType=.*x-scheme-handler/mirelo;' "$entry" || fail "the entry does not handle mirelo: addresses"
    grep -qxF "Exec=$2 %u" "$entry" || fail "the Exec line does not start $prefix/bin/mirelo with the address"
    [ -x "$prefix/bin/mirelo" ] || fail "no program at $prefix/bin/mirelo"
    readelf -S "$prefix/bin/mirelo" | grep -q '\.debug_info' && fail "the installed program keeps its debug information"
    readelf -S "$prefix/bin/.debug/mirelo.debug" | grep -q '\.debug_info' || fail "the debug information was not kept apart"
    readelf -p .gnu_debuglink "$prefix/bin/mirelo" | grep -q 'mirelo\.debug' ||
        fail "the program does not name the file of its debug information"
    "$prefix/bin/mirelo" --version | grep -q '^Mirelo ' || fail "the stripped program does not start"
    grep -qx "Icon=$id" "$entry" || fail "the entry does not name the icon $id"
    grep -qx 'DBusActivatable=true' "$entry" || fail "the entry does not ask the desktop to open addresses over the bus"
    [ -s "$prefix/share/dbus-1/services/$id.service" ] || fail "no service file for the session bus"
    grep -qx "Name=$id" "$prefix/share/dbus-1/services/$id.service" || fail "the service file does not name $id"
    [ -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon $id.svg"
    if command -v desktop-file-validate >/dev/null 2>&1; then
        desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
    fi
    if command -v xdg-mime >/dev/null 2>&1; then
        # xdg-mime splits its data folders at spaces, so a prefix with one is looked up in its list.
        case $prefix in
        *' '*) grep -qx "x-scheme-handler/mirelo=$id.desktop;\{0,1\}" "$XDG_CONFIG_HOME/mimeapps.list" ;;
        *) [ "$(xdg-mime query default x-scheme-handler/mirelo)" = "$id.desktop" ] ;;
        esac || fail "the entry is not the handler of mirelo:"
    fi
    echo "installed under $prefix"
}

install "$work/plain" "$work/plain/bin/mirelo"
# Installed again from the same build, the program is left as it is; built again, it is replaced and
# stripped again.
built=$build/src/entry/mirelo
stamp() { stat -c '%i %y' "$work/plain/bin/mirelo" "$work/plain/bin/.debug/mirelo.debug"; }
before=$(stamp)
install "$work/plain" "$work/plain/bin/mirelo"
[ "$(stamp)" = "$before" ] || fail "a second install from an unchanged build copied or stripped the program again"
touch "$built"
install "$work/plain" "$work/plain/bin/mirelo"
[ "$(stat -c %Y "$work/plain/bin/mirelo")" = "$(stat -c %Y "$built")" ] ||
    fail "an install after the program was built again kept the earlier program"
case $work in
*[!A-Za-z0-9/._-]*) echo "the generic opener is not tried: the temporary folder $work needs quoting" ;;
*)
    if command -v xdg-open >/dev/null 2>&1; then
        # The program stands in for Mirelo and notes the address it was given.
        printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/opened"\n' "$work" >"$work/plain/bin/mirelo"
        DISPLAY=${DISPLAY:-:0} xdg-open 'mirelo://auth/callback?code=1&state=2' || fail "the generic xdg-open failed: $?"
        [ "$(cat "$work/opened" 2>/dev/null)" = 'mirelo://auth/callback?code=1&state=2' ] ||
            fail "the generic xdg-open did not hand the address to the program"
        echo "the generic opener handed the address over"
    else
        echo "the generic opener is not tried: xdg-utils is not installed"
    fi
    ;;
esac
install "$work/prefix with space" "\"$work/prefix with space/bin/mirelo\""
install "$work/odd \$dir 100%" "\"$work/odd \\\\\$dir 100%%/bin/mirelo\""
