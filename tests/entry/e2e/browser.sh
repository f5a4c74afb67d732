#!/bin/sh
# The desktop's browser as the end-to-end test plays it: it fetches the sign-in page, follows its
# redirects up to the mirelo: address, and opens that address as the desktop would, by starting Mirelo
# again with it (the second launch hands it to the running one).
url=$1
hops=0
while [ "$hops" -lt 5 ]; do
    case $url in
    mirelo:*)
        exec "$MIRELO_APP" "$url"
        ;;
    esac
    next=$(curl --silent --show-error --max-time 20 --output /dev/null --write-out '%{redirect_url}' "$url") || exit 1
    [ -n "$next" ] || { echo "browser.sh: $url did not lead back to Mirelo" >&2; exit 1; }
    url=$next
    hops=$((hops + 1))
done
echo "browser.sh: too many redirects" >&2
exit 1
