#!/usr/bin/env bash
# Installs what only the tests use and Debian does not package: the official MCP client that the agent
# tools' tests drive, from the npm registry as its lock file pins it. Where it cannot be installed (no npm,
# no way to the registry), this says so and those tests skip; the rest of the suite runs as usual.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
client="$here/../tests/tickets/tools/mcp-client"
skipping="the agent tools' tests that drive the official MCP client will skip"
[[ -d "$client/node_modules/@modelcontextprotocol/sdk" ]] && exit 0
if ! command -v npm >/dev/null 2>&1; then
    echo "setup-test-tools.sh: npm is not installed, so $skipping." >&2
    exit 0
fi
if ! log="$(npm ci --prefix "$client" --no-audit --no-fund --loglevel=error 2>&1)"; then
    printf '%s\n' "$log" | tail -n 5 >&2
    echo "setup-test-tools.sh: npm could not install the MCP client from the npm registry (is it reachable" \
        "from here?), so $skipping." >&2
    rm -rf "$client/node_modules"
fi
exit 0
