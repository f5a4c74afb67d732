#!/bin/bash
# The demo's browser (scripts/demo-browser.sh) against mirelo-fake-server: the sign-in page goes to the
# person's own browser with their own environment, and where none opens it, the callback still reaches
# Mirelo, so the demo never stops at the sign-in. Mirelo is played by a script that notes what it got.
#   demo_browser.sh <demo-browser.sh> <mirelo-fake-server>
set -u
demo_browser=$1 server=$2
command -v curl >/dev/null 2>&1 || { echo "skipped: curl is not installed"; exit 77; }
work=$(mktemp -d) || exit 1
server_pid=''
trap '[ -n "$server_pid" ] && kill "$server_pid"; rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

"$server" </dev/null >"$work/address" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 300); do [ -s "$work/address" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/address")
[ -n "$base" ] || fail "mirelo-fake-server did not start"

# A program that notes its arguments, one per line, with what it saw of XDG_CONFIG_HOME.
recorder() {
    # shellcheck disable=SC2016 # the recorder expands them
    printf '#!/bin/sh\necho "$XDG_CONFIG_HOME" >"%s"\nprintf "%%s\\n" "$@" >>"%s"\n' "$1" "$1" >"$2"
    chmod +x "$2"
}
recorder "$work/mirelo-got" "$work/mirelo"
recorder "$work/browser-got" "$work/browser"
printf '#!/bin/sh\nexit 3\n' >"$work/no-browser"
chmod +x "$work/no-browser"

page="${base%/}/web/app/authorize?redirect_uri=mirelo%3A%2F%2Fauth%2Fcallback&state=S-1"
# Each case: the person's BROWSER (none when empty) and who must receive what.
while IFS='|' read -r name browser receiver expected; do
    rm -f "$work/mirelo-got" "$work/browser-got"
    if [ -n "$browser" ]; then
        env -i PATH=/usr/bin:/bin XDG_CONFIG_HOME=/own/config BROWSER="$browser" env -0 >"$work/outside.env"
    else
        # No BROWSER and no xdg-open on this PATH.
        env -i PATH="$work/empty" XDG_CONFIG_HOME=/own/config /usr/bin/env -0 >"$work/outside.env"
    fi
    XDG_CONFIG_HOME=/demo/config MIRELO_DEMO_OUTSIDE_ENV="$work/outside.env" MIRELO_DEMO_HANDLER="$work/mirelo" \
        "$demo_browser" "$page" 2>"$work/stderr" || fail "$name: demo-browser.sh failed: $(cat "$work/stderr")"
    got="$work/$receiver-got"
    [ -s "$got" ] || fail "$name: $receiver was not opened"
    grep -q "^$expected" "$got" || fail "$name: $receiver got $(cat "$got")"
    case $receiver in
    browser)
        [ "$(head -n 1 "$got")" = /own/config ] || fail "$name: the browser ran without the person's own environment"
        [ ! -e "$work/mirelo-got" ] || fail "$name: Mirelo was handed the callback although a browser opened"
        ;;
    esac
    echo "$name: $receiver got $(tail -n 1 "$got")"
done <<CASES
their browser, with %s|$work/browser --new-tab %s|browser|--new-tab
their browser, without %s|$work/browser:firefox|browser|${page%%\?*}
no browser at all||mirelo|mirelo://auth/callback?code=
a browser that fails|$work/no-browser|mirelo|mirelo://auth/callback?code=
CASES
