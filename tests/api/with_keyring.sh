#!/bin/sh
# Runs a test binary against a real, unlocked gnome-keyring on a private session bus, with a throwaway
# home so that no keyring of the user is touched. Exits 77 (skipped) when the tools are not installed.
command -v dbus-run-session >/dev/null 2>&1 || exit 77
command -v gnome-keyring-daemon >/dev/null 2>&1 || exit 77
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
# An empty password makes the daemon ask through a prompt window instead of creating the keyring.
HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home dbus-run-session -- sh -c '
    eval "$(printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets)"
    MIRELO_TEST_KEYRING=1 "$@"' keyring "$@"
