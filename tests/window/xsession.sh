# shellcheck shell=bash
# Sourced by the end-to-end test and the screenshot script: a private X display (Xvfb) with a
# light window manager (icewm, which honours a window's missing maximise button), and helpers to
# drive the real program with xdotool.
#   start_x_session DIR [--no-wm]   starts both, with DIR as their home (with --no-wm, the display
#                                   alone: a kiosk or a bare X server); exports DISPLAY
#   stop_x_session         ends what start_x_session started
#   begin_x_test NAME      a test's folder and program, ended however it ends; fail REASON

x_pids=()

# A test's own folder ($work) and program ($pid, its output in $work/tarvelo.log): however the
# test ends, the program is ended, the X session stopped and the folder removed. NAME names the
# screen saved by `fail`.
begin_x_test() { # NAME
    x_test_name="$1"
    work="$(mktemp -d)"
    pid=""
    trap end_x_test EXIT
}

end_x_test() {
    set +e # whatever failed, nothing is left running
    [[ -n "$pid" ]] && { kill "$pid" 2>/dev/null; end_program "$pid"; }
    stop_x_session
    rm -rf "$work"
}

# Ends the test as failed: the reason, what the program wrote, and the screen.
fail() {
    echo "FAIL: $*" >&2
    [[ -s "$work/tarvelo.log" ]] && { echo "the program wrote:" >&2; cat "$work/tarvelo.log" >&2; }
    local shot="${TMPDIR:-/tmp}/tarvelo-$x_test_name-failure.png"
    import -window root "$shot" 2>/dev/null && echo "the screen at the failure: $shot" >&2
    exit 1
}

start_x_session() {
    local dir="$1"
    mkdir -p "$dir/.icewm"
    printf 'ShowTaskBar=0\nTaskBarAutoHide=1\n' >"$dir/.icewm/preferences"
    [[ -d "$dir/runtime" ]] || mkdir -m 700 "$dir/runtime"
    export XDG_RUNTIME_DIR="$dir/runtime"
    # Xvfb picks a free display itself and writes its number, once it accepts clients, to a
    # descriptor: a plain file, which exists for as long as we need it.
    local display_file="$dir/display"
    : >"$display_file"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$display_file" >"$dir/xvfb.log" 2>&1 &
    x_pids+=($!)
    local xvfb=$!
    wait_for "Xvfb to start" 60 grep -q '^[0-9][0-9]*$' "$display_file" || return 1
    kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb ended: $(cat "$dir/xvfb.log")" >&2; return 1; }
    DISPLAY=":$(cat "$display_file")"
    export DISPLAY
    [[ "${2:-}" == --no-wm ]] && return 0
    HOME="$dir" ICEWM_PRIVCFG="$dir/.icewm" icewm >"$dir/icewm.log" 2>&1 &
    x_pids+=($!)
    wait_for "the window manager to start" 60 window_manager_running
}

window_manager_running() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# wait_for WHAT SECONDS COMMAND...: runs COMMAND until it succeeds or SECONDS have passed.
# The bounds are generous: they only decide how long a broken run takes to fail.
wait_for() {
    local what="$1" seconds="$2"
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        if ((SECONDS >= deadline)); then
            echo "timed out waiting for $what" >&2
            return 1
        fi
        sleep 0.05
    done
}

stop_x_session() {
    local pid
    for pid in "${x_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${x_pids[@]}"; do
        wait_for "X process $pid to end" 10 program_gone "$pid" ||
            { kill -9 "$pid" 2>/dev/null || true; }
        wait "$pid" 2>/dev/null || true
    done
    x_pids=()
}

# wait_output WHAT SECONDS COMMAND...: like wait_for, and prints what COMMAND printed when it
# succeeded.
wait_output() {
    local what="$1" seconds="$2" output
    shift 2
    local deadline=$((SECONDS + seconds))
    until output=$("$@"); do
        if ((SECONDS >= deadline)); then
            echo "timed out waiting for $what" >&2
            return 1
        fi
        sleep 0.05
    done
    echo "$output"
}

# wait_window NAME: prints the id of the visible window titled exactly NAME.
wait_window() {
    wait_output "a window titled '$1'" 120 visible_window "$1"
}

visible_window() {
    local id
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) || true
    [[ -n "$id" ]] && echo "$id"
}

# window_exists NAME: whether a window titled exactly NAME exists, mapped or not yet.
window_exists() {
    [[ -n "$(xdotool search --name "^$1\$" 2>/dev/null)" ]]
}

# click WINDOW X Y: a left click at X,Y of the window's client area.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# wait_dialog WINDOW: prints the id of the active window once it is another than WINDOW, such as
# a modal dialog that WINDOW opened.
wait_dialog() {
    wait_output "a dialog over window $1" 120 other_active "$1"
}

other_active() {
    local id
    id=$(xdotool getactivewindow 2>/dev/null) || true
    [[ -n "$id" && "$id" != "$1" ]] && echo "$id"
}

# wait_focus WINDOW: waits until WINDOW has the keyboard focus; asks the X server, so it holds
# with no window manager too.
wait_focus() {
    wait_for "window $1 to have the keyboard" 120 has_focus "$1"
}

has_focus() {
    [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]
}

# wait_focus_other WINDOW: prints the id of the window with the keyboard focus once it is another
# than WINDOW, such as a modal dialog that WINDOW opened; with or without a window manager.
wait_focus_other() {
    wait_output "a dialog over window $1" 120 other_focused "$1"
}

other_focused() {
    local id
    id=$(xdotool getwindowfocus 2>/dev/null) || true
    # A window with a title: not the root window, which has the keyboard before any other does.
    [[ -n "$id" && "$id" != "$1" && -n "$(xdotool getwindowname "$id" 2>/dev/null)" ]] &&
        echo "$id"
}

# wait_active WINDOW: waits until WINDOW is the active window again.
wait_active() {
    wait_for "window $1 to become active" 120 is_active "$1"
}

is_active() {
    [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]
}

# settle WINDOW: waits until WINDOW is active again after a dialog of its program closed, and
# until the program and the window manager have both handled all that was asked of them till
# then. The program answers a clipboard request (it must own the clipboard) from its event loop,
# after the events before it; the window manager answers an activation request of ours after
# the program's own. A click sent sooner can land while the window manager still treats the
# window as unfocused, and be lost.
settle() {
    wait_active "$1" || return 1
    clipboard_text >/dev/null
    timeout 120 xdotool windowactivate --sync "$1"
}

# clipboard_text: the clipboard's text, asked of the program that owns it.
clipboard_text() {
    timeout 20 xclip -o -selection clipboard 2>/dev/null
}

clipboard_is() {
    [[ "$(clipboard_text)" == "$1" ]]
}

# type_checked TEXT: types TEXT into the focused line edit and waits until a copy of the line
# edit's text reaches the clipboard: it must be exactly TEXT.
type_checked() {
    xclip -selection clipboard </dev/null # the clipboard holds nothing typed before
    xdotool type --delay 10 "$1"
    xdotool key ctrl+a ctrl+c
    wait_for "the typed text on the clipboard" 120 clipboard_is "$1" ||
        { echo "the line edit holds '$(clipboard_text)'" >&2; return 1; }
}

# end_program PID: waits for the program to end by itself, then stops it; leaves its exit status
# in program_status. The program must end before its database goes: the embedded engine's
# shutdown spins when its files are gone.
# shellcheck disable=SC2034 # program_status is read by the scripts that source this file
end_program() {
    wait_for "the program to end" 60 program_gone "$1" ||
        { kill "$1" 2>/dev/null || true; }
    wait_for "the program to stop" 10 program_gone "$1" ||
        { kill -9 "$1" 2>/dev/null || true; }
    program_status=0
    wait "$1" 2>/dev/null || program_status=$?
}

program_gone() {
    ! kill -0 "$1" 2>/dev/null
}
