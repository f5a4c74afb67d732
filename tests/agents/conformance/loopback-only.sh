#!/bin/sh
# Runs the given program where only loopback can be reached: in a network namespace of its own, with
# its loopback up, as the same user it was started as. Where the machine allows no such namespace, it
# runs as it is, and the tests rely on the addresses they give and the proxies they trap alone.
PATH="$PATH:/usr/sbin:/sbin"
export PATH
uid="$(id -u)"
gid="$(id -g)"
if unshare -rn sh -c 'ip link set lo up' 2>/dev/null; then
    exec unshare -rn sh -c 'uid="$0" gid="$1"; shift; ip link set lo up &&
        exec unshare --map-user="$uid" --map-group="$gid" -- "$@"' "$uid" "$gid" "$@"
fi
echo "loopback-only.sh: this machine gives no network namespace, so the agents are kept to loopback by" \
    "their settings alone." >&2
exec "$@"
