#!/usr/bin/env bash
# Installs what only the tests use and Debian does not package, from the npm registry as each lock file
# pins it: the official MCP client that the agent tools' tests drive, and the real coding agents (Claude
# Code, Codex, opencode, Gemini CLI) that the conformance tests run against a model on loopback. Where
# one cannot be installed (no npm, no way to the registry), this says so and its tests skip; the rest of
# the suite runs as usual.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# install <folder> <a file the install leaves> <what skips without it>
install() {
    local folder="$1" installed="$2" skipping="$3"
    [[ -e "$folder/node_modules/$installed" ]] && return 0
    if ! command -v npm >/dev/null 2>&1; then
        echo "setup-test-tools.sh: npm is not installed, so $skipping." >&2
        return 0
    fi
    if ! log="$(npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error 2>&1)"; then
        printf '%s\n' "$log" | tail -n 5 >&2
        echo "setup-test-tools.sh: npm could not install from the npm registry into $folder (is it reachable" \
            "from here?), so $skipping." >&2
        rm -rf "$folder/node_modules"
    fi
}

install "$here/../tests/tickets/tools/mcp-client" "@modelcontextprotocol/sdk" \
    "the agent tools' tests that drive the official MCP client will skip"
install "$here/../tests/agents/conformance/programs" ".bin/gemini" \
    "the conformance tests that run the real coding agents will skip"
exit 0
