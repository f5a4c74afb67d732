# Sourced by the scripts that measure Mirelo's terminal beside the peer terminals installed on this
# computer: a scratch folder and an Xvfb server of their own, the peers found, the command line that
# runs a program in each at $columns by $lines cells, and a median.

xvfb_pid=""

# Makes the scratch folder $work (named after $1), removed with the server when the script exits,
# starts the server and fills `peers`.
begin_peer_run() {
    work="$(mktemp -d "${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/mirelo-$1.XXXXXX")"
    trap end_peer_run EXIT
    start_xvfb
    find_peers
}

end_peer_run() {
    stop_xvfb
    rm -rf -- "$work"
}

# A server of its own, on the first free display number, which it writes to the file once ready,
# or on display $XVFB_DISPLAY when that is set (a number), for a computer whose displays are shared.
start_xvfb() {
    local display=(-displayfd 3)
    [[ -n "${XVFB_DISPLAY:-}" ]] && display=(":$XVFB_DISPLAY" -displayfd 3)
    Xvfb "${display[@]}" -screen 0 3840x2160x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s "$work/display" ]] && break
        sleep 0.1
    done
    [[ -s "$work/display" ]] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
}

stop_xvfb() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
}

# The command line that runs "$@" in each peer at $columns by $lines cells. No cursor blinks:
# a blink would count as a drawing.
peer_command() {
    local peer="$1"; shift
    case "$peer" in
        st) echo st -g "${columns}x${lines}" -e "$@" ;;
        urxvt) echo urxvt -geometry "${columns}x${lines}" -e "$@" ;;
        alacritty) echo alacritty -o "window.dimensions.columns=$columns" -o "window.dimensions.lines=$lines" -e "$@" ;;
        kitty) echo kitty -o "initial_window_width=${columns}c" -o "initial_window_height=${lines}c" \
            -o remember_window_size=no -o cursor_blink_interval=0 "$@" ;;
        konsole) echo konsole --nofork -p "TerminalColumns=$columns" -p "TerminalRows=$lines" -e "$@" ;;
        # Its settings from a file of the scratch folder, which stops the cursor's blink.
        gnome-terminal) echo env GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$work/config" \
            dbus-run-session -- gnome-terminal --wait --geometry="${columns}x${lines}" -- "$@" ;;
        xterm) echo xterm -geometry "${columns}x${lines}" -e "$@" ;;
    esac
}

# Fills the array `peers` with the peer terminals installed, saying which are skipped.
find_peers() {
    peers=()
    local peer
    for peer in st urxvt alacritty kitty konsole gnome-terminal xterm; do
        if ! command -v "$peer" >/dev/null; then
            echo "$peer: not installed, skipped"
        elif [[ "$peer" == gnome-terminal ]] && ! command -v dbus-run-session >/dev/null; then
            echo "$peer: installed, but dbus-run-session, which it needs, is not; skipped"
        else
            peers+=("$peer")
        fi
    done
    mkdir -p "$work/config/glib-2.0/settings"
    printf '[org/gnome/desktop/interface]\ncursor-blink=false\n' >"$work/config/glib-2.0/settings/keyfile"
}

median() {
    python3 -c 'import statistics, sys
values = [float(v) for v in sys.argv[1:]]
print(statistics.median(values) if values else "")' "$@"
}
