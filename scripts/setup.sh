#!/usr/bin/env bash
# Installs the Debian packages that Mirelo builds and tests with (or those listed in the file $1).
# Safe to run again: it asks dpkg once which of them are installed and apt only for what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="${1:-$here/packages.txt}"
mapfile -t wanted < <(grep -v '^\s*#' "$list" | sed '/^\s*$/d')

# One question for all of them; a package dpkg has never heard of is simply absent from the answer.
declare -A installed=()
while read -r package state; do
    [[ "$state" == "install ok installed" ]] && installed["${package%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for package in "${wanted[@]}"; do
    [[ -n "${installed[$package]:-}" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ "$(id -u)" -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "setup.sh: these packages are missing: ${missing[*]}. Installing them needs root, and sudo is not" \
            "installed: install them as root (apt-get install ${missing[*]}) or install sudo, then run this again." >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
# Another install may hold apt's lock (a second checkout's set-up, or the system's own upgrades on a
# machine just started): wait for it a while rather than fail at once.
wait_for_lock=(-o DPkg::Lock::Timeout=600)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
