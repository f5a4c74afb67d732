#!/usr/bin/env bash
# The browser of the demo that scripts/run.sh starts (Mirelo runs it as BROWSER with the sign-in page).
# It opens the page in the person's own browser, with their own environment (run.sh keeps it in the file
# MIRELO_DEMO_OUTSIDE_ENV): their BROWSER, or xdg-open. The demo server sends that browser straight on to
# mirelo://auth/callback, which the desktop hands to Mirelo through its installed desktop entry. Where no
# browser can be opened, it follows the page itself and hands the callback to Mirelo (MIRELO_DEMO_HANDLER,
# the installed program) as the desktop would, so that the demo never stops at the sign-in.
set -u
page=$1
outside=()
[ -n "${MIRELO_DEMO_OUTSIDE_ENV:-}" ] && mapfile -d '' outside <"$MIRELO_DEMO_OUTSIDE_ENV"

in_own_browser() {
    local browser='' entry command
    for entry in "${outside[@]}"; do
        case $entry in BROWSER=*) browser=${entry#BROWSER=} ;; esac
    done
    command=${browser%%:*}
    if [ -z "$command" ]; then
        command -v xdg-open >/dev/null 2>&1 || return 1
        env -i "${outside[@]}" xdg-open "$page"
    elif [[ $command == *%s* ]]; then
        env -i "${outside[@]}" sh -c "${command//%s/\"\$1\"}" browser "$page"
    else
        env -i "${outside[@]}" sh -c "$command \"\$1\"" browser "$page"
    fi
}

in_own_browser 2>/dev/null && exit 0
echo "demo-browser: no browser opened $page; following it here" >&2
url=$page
for _ in 1 2 3 4 5; do
    case $url in
    mirelo:*) exec "$MIRELO_DEMO_HANDLER" "$url" ;;
    esac
    url=$(curl --silent --show-error --max-time 20 --output /dev/null --write-out '%{redirect_url}' "$url") || exit 1
    [ -n "$url" ] || { echo "demo-browser: $page did not lead back to Mirelo" >&2; exit 1; }
done
echo "demo-browser: too many redirects from $page" >&2
exit 1
