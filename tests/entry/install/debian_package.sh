#!/bin/sh
# Makes the Debian package of the built program with cpack, unpacks it into a throwaway root as dpkg would
# install it, and checks what a Debian user gets: a stripped program that starts, the desktop entry that
# starts it from /usr and hands mirelo: addresses to it, the icon the entry names, and git among the
# dependencies. The libraries' dependencies (dpkg-shlibdeps), the debug package and the compression are left
# out here: on a sanitized build they cost minutes and show nothing more. Exits 77 (skipped) when a tool
# is missing.
#   debian_package.sh <build folder>
set -u
build=$1
for tool in cpack dpkg-deb readelf; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
id=$(sed -n 's/^MIRELO_APP_ID:STRING=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF \
    -D CPACK_DEBIAN_DEBUGINFO_PACKAGE=OFF -D CPACK_STRIP_FILES=ON -D CPACK_DEBIAN_COMPRESSION_TYPE=none) ||
    fail "cpack failed"
package=$(find "$work/out" -maxdepth 1 -name 'mirelo_*.deb')
[ -n "$package" ] || fail "cpack made no mirelo_*.deb"
dpkg-deb -I "$package"
[ "$(dpkg-deb -f "$package" Package)" = mirelo ] || fail "the package is not called mirelo"
[ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "the package's version is not $version"
dpkg-deb -f "$package" Depends | grep -Eq '(^|, )git(,|$)' || fail "the package does not depend on git"

root=$work/root
dpkg-deb -x "$package" "$root" || fail "dpkg-deb could not unpack the package"
find "$root" -type f | sed "s|^$root||" | sort
program=$root/usr/bin/mirelo
[ -x "$program" ] || fail "no program at /usr/bin/mirelo"
readelf -S "$program" | grep -q '\.debug_info' && fail "the program keeps its debug information"
entry=$root/usr/share/applications/$id.desktop
[ -f "$entry" ] || fail "no desktop entry at /usr/share/applications/$id.desktop"
grep -qxF 'Exec=/usr/bin/mirelo %u' "$entry" || fail "the entry does not start /usr/bin/mirelo with the address"
grep -q '^MimeType=.*x-scheme-handler/mirelo;' "$entry" || fail "the entry does not handle mirelo: addresses"
grep -qx 'StartupWMClass=mirelo' "$entry" || fail "the entry does not name the window's class"
[ -s "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon $id.svg"
grep -qx 'DBusActivatable=true' "$entry" || fail "the entry does not ask the desktop to open addresses over the bus"
grep -qxF "Exec='/usr/bin/mirelo'" "$root/usr/share/dbus-1/services/$id.service" ||
    fail "the bus's service file does not start /usr/bin/mirelo"
[ "$(find "$root" -type f | grep -cv -e /usr/bin/mirelo -e "/usr/share/applications/$id.desktop" \
    -e "/usr/share/icons/hicolor/scalable/apps/$id.svg" -e "/usr/share/dbus-1/services/$id.service")" -eq 0 ] ||
    fail "the package holds more than the program, its entry, its bus service and its icon"

started=$("$program" --version) || fail "the installed program does not start"
[ "$started" = "Mirelo $version" ] || fail "the installed program answered \"$started\""
echo "installed and started: $started"
