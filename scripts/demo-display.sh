# shellcheck shell=bash
# What the measurements of the demo share, sourced by them.

# Checks for the tools of a measurement under Xvfb and, unless BENCH_BUILD=no, builds the targets in the
# optimised build folder, configuring it first when it is new; BENCH_JOBS=<n> limits the build's jobs.
#   demo_programs <name for messages> <build folder> <target>...
demo_programs() {
    local name="$1" build="$2" tool
    shift 2
    for tool in Xvfb xdotool dbus-run-session gnome-keyring-daemon python3; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is not installed." >&2; exit 1; }
    done
    if [ "${BENCH_BUILD:-yes}" != no ]; then
        [ -f "$build/build.ninja" ] || "$(dirname "${BASH_SOURCE[0]}")/configure.sh" "$build" Release
        cmake --build "$build" --target "$@" --parallel "${BENCH_JOBS:-$(nproc)}"
    fi
}

# A private Xvfb display at the demo's screen size and the demo server, both keeping their files in the
# folder given, and the environment that points the demo at them and keeps its settings, data and keyring
# in that folder. Sets `xvfb` and `server` to their process ids, for the caller to end. BENCH_DISPLAY=<n>
# takes display :n, on a machine where displays are shared out, instead of the first free one.
#   demo_display <folder> <build folder> <Mirelo program>
# shellcheck disable=SC2034 # xvfb and server are the caller's
demo_display() {
    local work="$1" build="$2" app="$3" root
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    # A free display of its own, at the demo's screen size.
    if [ -n "${BENCH_DISPLAY:-}" ]; then
        Xvfb ":$BENCH_DISPLAY" -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    else
        Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
    fi
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY

    mkdir -p "$work/config" "$work/data" "$work/cache" "$work/runtime" "$work/keyring"
    chmod 700 "$work/runtime" "$work/keyring"
    "$build/tests/support/mirelo-fake-server" --sessions "$work/sessions" </dev/null >"$work/server-address" \
        2>"$work/server.log" &
    server=$!
    for _ in $(seq 300); do [ -s "$work/server-address" ] && break; sleep 0.1; done
    local address
    address="$(head -n1 "$work/server-address")"
    export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
        XDG_CACHE_HOME="$work/cache" MIRELO_FAKE_SERVER="$address" \
        BROWSER="$root/scripts/demo-browser.sh" MIRELO_DEMO_HANDLER="$app" QT_LOGGING_RULES="mirelo.startup.debug=true"
    unset MIRELO_DEMO_OUTSIDE_ENV
}

# Starts the program $2... with the demo's keyring open, on a bus session of its own: the program takes the
# place of the shell, under the number it leaves in <folder>/app.pid, and its output goes to <folder>/app.log.
# Sets `running` to the bus session's process id, for demo_quit.
#   demo_launch <folder> <program> [argument]...
# shellcheck disable=SC2034 # running is the caller's
demo_launch() {
    local work="$1"
    shift
    rm -f "$work/app.pid" "$work/app.log"
    # shellcheck disable=SC2016 # the inner shell expands them
    dbus-run-session -- bash -c '
        eval "$(printf demo | gnome-keyring-daemon --unlock --components=secrets --control-directory="$0")" >/dev/null
        echo $$ >"$1"
        shift
        exec "$@"' "$work/keyring" "$work/app.pid" "$@" >"$work/app.log" 2>&1 &
    running=$!
}

# Waits until the log $1 (demo_launch's is <folder>/app.log) has a line matching $3, for at most a minute;
# $2 names the measurement in the message.
#   demo_await <log> <name for messages> <pattern>
demo_await() {
    for _ in $(seq 600); do grep -q "$3" "$1" 2>/dev/null && return 0; sleep 0.1; done
    echo "$2: no \"$3\" in $1:" >&2
    cat "$1" >&2
    return 1
}

# Finds the main window of the program whose process id is in <pid file>, the first it shows, waiting a
# minute at most, and sets `window` to it for demo_click. Its sheets, shown later, are windows of their own.
#   demo_window <pid file>
# shellcheck disable=SC2034 # window is demo_click's
demo_window() {
    window=''
    for _ in $(seq 600); do
        window="$(xdotool search --onlyvisible --pid "$(cat "$1")" 2>/dev/null | head -n1)" || true
        [ -n "$window" ] && return 0
        sleep 0.1
    done
    echo "demo_window: no window of process $(cat "$1")" >&2
    return 1
}

# Clicks the point <x>,<y> of the window that demo_window found, where the window stands now: without a
# window manager it need not stand at the screen's corner.
#   demo_click <x> <y>
demo_click() {
    local left top
    read -r left top < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
    xdotool mousemove $(( $1 + left )) $(( $2 + top )) click 1
}

# Asks the program that demo_launch started to quit as the desktop would, and waits for its bus session to end.
#   demo_quit <folder>
# shellcheck disable=SC2034 # running is the caller's
demo_quit() {
    kill -TERM "$(cat "$1/app.pid")"
    for _ in $(seq 600); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done
    wait "$running" 2>/dev/null || true
    running=''
}

# Asks the program that demo_launch started to quit, if it still runs, waits a minute at most for its bus
# session to end, and then ends what demo_display started: for the trap on the measurement's exit.
#   demo_finish <folder>
demo_finish() {
    [ -s "$1/app.pid" ] && { kill -TERM "$(cat "$1/app.pid")" 2>/dev/null || true; }
    [ -n "${running:-}" ] && { for _ in $(seq 600); do kill -0 "$running" 2>/dev/null || break; sleep 0.1; done; }
    demo_end "$1"
}

# Ends the server and the display that demo_display started, once whatever else was started ended, and
# removes the folder.
#   demo_end <folder>
demo_end() {
    [ -n "${server:-}" ] && { kill "$server" 2>/dev/null || true; }
    [ -n "${xvfb:-}" ] && { kill "$xvfb" 2>/dev/null || true; }
    wait 2>/dev/null || true
    rm -rf "$1"
}
