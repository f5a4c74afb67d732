#!/usr/bin/env bash
# Installs the Debian packages that Mirelo builds and tests with (or those listed in the file $1).
# Safe to run again: it only asks apt for what is missing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="${1:-$here/packages.txt}"
mapfile -t wanted < <(grep -v '^\s*#' "$list" | sed '/^\s*$/d')

missing=()
for package in "${wanted[@]}"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
    sudo=()
    [[ "$(id -u)" -eq 0 ]] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The official MCP client that the agent tools' tests drive, from the npm registry as its lock file pins
# it; without npm those tests are skipped.
client="$here/../tests/tickets/tools/mcp-client"
if [[ -z "${1:-}" && ! -d "$client/node_modules/@modelcontextprotocol/sdk" ]] && command -v npm >/dev/null; then
    npm ci --prefix "$client" --no-audit --no-fund --loglevel=error
fi
