# Sourced by the end-to-end test and the screenshot script: a private X display (Xvfb) with a
# light window manager (icewm, which honours a window's missing maximise button), and helpers to
# drive the real program with xdotool.
#   start_x_session DIR    starts both, with DIR as their home; exports DISPLAY
#   stop_x_session         ends what start_x_session started

x_pids=()

start_x_session() {
    local dir="$1"
    mkdir -p "$dir/.icewm"
    printf 'ShowTaskBar=0\nTaskBarAutoHide=1\n' >"$dir/.icewm/preferences"
    exec {displayfd}<> <(:)
    mkdir -p -m 700 "$dir/runtime"
    export XDG_RUNTIME_DIR="$dir/runtime"
    Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp -noreset \
        >"$dir/xvfb.log" 2>&1 &
    x_pids+=($!)
    local number=""
    for _ in $(seq 100); do
        read -r -t 0.1 -u "$displayfd" number && break
    done
    exec {displayfd}<&-
    [[ -n "$number" ]] || { echo "Xvfb did not start" >&2; return 1; }
    export DISPLAY=":$number"
    HOME="$dir" ICEWM_PRIVCFG="$dir/.icewm" icewm >"$dir/icewm.log" 2>&1 &
    x_pids+=($!)
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "the window manager did not start" >&2
    return 1
}

stop_x_session() {
    local pid
    for pid in "${x_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${x_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    x_pids=()
}

# wait_window NAME [SECONDS]: prints the id of the visible window titled exactly NAME.
wait_window() {
    local id
    for _ in $(seq $((${2:-20} * 10))); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
        [[ -n "$id" ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    echo "no window titled '$1'" >&2
    return 1
}

# click WINDOW X Y: a left click at X,Y of the window's client area.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# wait_dialog WINDOW: prints the id of the active window once it is another than WINDOW, such as
# a modal dialog that WINDOW opened.
wait_dialog() {
    local id
    for _ in $(seq 200); do
        id=$(xdotool getactivewindow 2>/dev/null) || true
        if [[ -n "$id" && "$id" != "$1" ]]; then
            sleep 0.3 # let it settle and take the keyboard
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no dialog came up" >&2
    return 1
}

# wait_active WINDOW: waits until WINDOW is the active window again.
wait_active() {
    for _ in $(seq 200); do
        [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]] && return 0
        sleep 0.1
    done
    echo "window $1 did not become active" >&2
    return 1
}

# end_program PID: waits up to 10 s for the program to end by itself, then stops it; leaves its
# exit status in program_status. The program must end before its database goes: the embedded
# engine's shutdown spins when its files are gone.
end_program() {
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$1" 2>/dev/null; then
        kill "$1" 2>/dev/null
        sleep 1
        kill -9 "$1" 2>/dev/null
    fi
    program_status=0
    wait "$1" 2>/dev/null || program_status=$?
}
