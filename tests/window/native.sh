#!/usr/bin/env bash
# The real program under Xvfb, with a window manager (icewm) or with none (a kiosk, a bare X
# display), started as a user or a file manager starts it: with no database, with one that does
# not exist, with an empty one and with a store database. Checks that the window takes the
# keyboard by itself, shows its icon, owns its dialogs (WM_TRANSIENT_FOR), centres its message
# boxes on the screen, and opens the database named on the command line as choosing it does.
#   native.sh PATH/TO/tarvelo [--no-wm]
set -euo pipefail
program="$(realpath "$1")"
mode="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=SCRIPTDIR/xsession.sh
source "$here/xsession.sh"

begin_x_test native

isql-fb -q <<SQL >"$work/isql.log" 2>&1 || { cat "$work/isql.log" >&2; exit 1; }
SET SQL DIALECT 1;
SET BAIL ON;
CREATE DATABASE '$work/loja.fb' DEFAULT CHARACTER SET NONE;
CREATE TABLE Encerra (CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE);
INSERT INTO Encerra VALUES ('01', '0001', '0001', '2026-11-28 09:12');
INSERT INTO Encerra VALUES ('01', '0001', '0001', '2026-12-14 18:40');
INSERT INTO Encerra VALUES ('01', '0002', '0002', '2026-12-14 19:05');
INSERT INTO Encerra VALUES ('02', '0001', '0001', '2026-12-12 08:00');
COMMIT;
CREATE DATABASE '$work/vazia.fb' DEFAULT CHARACTER SET NONE;
CREATE TABLE Encerra (CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE);
COMMIT;
SQL

# The help needs no display; an unknown option is a usage error (64) that opens no window.
(unset DISPLAY && "$program" --help) | grep -q '^Uso: tarvelo \[BANCO\]$' || fail "no help"

start_x_session "$work" "$mode"
status=0
"$program" --senha x 2>"$work/usage.txt" || status=$?
if [[ $status != 64 ]] || ! grep -qx "tarvelo: opção desconhecida: --senha" "$work/usage.txt"; then
    fail "usage error: status $status, '$(cat "$work/usage.txt")'"
fi
echo "window manager: $([[ $mode == --no-wm ]] && echo none || echo icewm)"

# Started in the databases' folder, so a bare name is a relative path.
start_program() {
    (cd "$work" && XDG_CONFIG_HOME="$work" exec "$program" "$@") >>"$work/tarvelo.log" 2>&1 &
    pid=$!
    window=$(wait_window Tarvelo) || fail "no window titled Tarvelo"
}

stop_program() { # keys...: the keys that end the program
    xdotool key "$@"
    end_program "$pid"
    pid=""
    [[ "$program_status" == 0 ]] || fail "exit status $program_status"
}

# owned_by DIALOG WINDOW: the window manager is told that DIALOG belongs to WINDOW.
owned_by() {
    local owner
    owner=$(xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
    [[ -n "$owner" && $((owner)) == "$2" ]] || fail "$(xdotool getwindowname "$1") is transient for '$owner', not for the window $2"
}

# centred BOX: the box's middle is the screen's, to the pixel (the frame counted where the
# window manager reports one).
centred() {
    local x y w h l=0 r=0 t=0 b=0 extents
    eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                  /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
    [[ -n "$extents" ]] && IFS=, read -r l r t b <<<"$extents"
    local dx=$(((2 * x + w) - 1024)) dy=$(((2 * y + h) - 768))
    local fdx=$(((2 * (x - l) + w + l + r) - 1024)) fdy=$(((2 * (y - t) + h + t + b) - 768))
    echo "$(xdotool getwindowname "$1"): ${w}x$h at $x,$y; off the screen's middle by" \
        "$((dx / 2)),$((dy / 2)) (box), $((fdx / 2)),$((fdy / 2)) (with its frame $l,$r,$t,$b)"
    ((dx >= -2 && dx <= 2 && dy >= -2 && dy <= 2)) || fail "$(xdotool getwindowname "$1") is not centred"
}

# The window takes the keyboard by itself: the first keys count. Enter moves from the path box
# to the folder button, the second Enter presses it.
start_program
wait_focus "$window" || fail "the window did not take the keyboard"
has_icon() { xprop -id "$window" _NET_WM_ICON | grep -q 'Icon ('; }
wait_for "the window's icon" 120 has_icon || fail "the window has no icon"
xdotool key Return Return
chooser=$(wait_focus_other "$window") || fail "the first Enter was lost"
owned_by "$chooser" "$window"
xdotool key Escape
wait_focus "$window" || fail "the window did not come back after the file chooser"
stop_program Escape

# A database that does not exist: the connection failure at once, in a box of the window's.
start_program nao-existe.fb
box=$(wait_focus_other "$window") || fail "no box for a missing database"
[[ "$(xdotool getwindowname "$box")" == "Informação" ]] || fail "box $(xdotool getwindowname "$box")"
owned_by "$box" "$window"
centred "$box"
xdotool key Return
wait_focus "$window" || fail "the window did not come back after the box"
# The path box has the focus, its text (the full path) selected.
xclip -selection clipboard </dev/null
xdotool key ctrl+c
wait_for "the path on the clipboard" 120 clipboard_is "$work/nao-existe.fb" ||
    fail "the path box holds '$(clipboard_text)'"
stop_program Escape

# An empty database: connected at start without a word; "Mostrar Números" (two Tabs, Enter)
# warns that nothing was found.
start_program vazia.fb
wait_focus "$window" || fail "the window did not take the keyboard"
xdotool key Tab Tab Return
box=$(wait_focus_other "$window") || fail "no warning for an empty database"
[[ "$(xdotool getwindowname "$box")" == "Alerta" ]] || fail "box $(xdotool getwindowname "$box")"
owned_by "$box" "$window"
centred "$box"
xdotool key Return
wait_focus "$window" || fail "the window did not come back after the warning"
stop_program Escape

# The store database: listed with "Mostrar Números"; the grid's copy (Tab, Ctrl+C) holds the
# rows. Ctrl+Del asks for confirmation in a box of the window's.
start_program loja.fb
wait_focus "$window" || fail "the window did not take the keyboard"
# Copied again until it shows: the keys may come before the path is put in.
path_shown() { xdotool key ctrl+a ctrl+c && clipboard_is "$1"; }
wait_for "the path on the clipboard" 120 path_shown "$work/loja.fb" ||
    fail "the path box holds '$(clipboard_text)'"
window_exists "Informação" && fail "the store database did not connect"
xdotool key Tab Tab Return Tab ctrl+c
listed() { [[ "$(clipboard_text | cut -f1-3)" == "$(printf 'Filial\tNº Máquina\tNº Seq. PDV\n01\t0001\t0001\n01\t0002\t0002\n02\t0001\t0001')" ]]; }
wait_for "the listing on the clipboard" 120 listed || fail "the grid holds '$(clipboard_text)'"
xdotool key ctrl+Delete
box=$(wait_focus_other "$window") || fail "no confirmation for Ctrl+Del"
[[ "$(xdotool getwindowname "$box")" == "Confirmação" ]] || fail "box $(xdotool getwindowname "$box")"
owned_by "$box" "$window"
centred "$box"
xdotool key Escape
wait_focus "$window" || fail "the window did not come back after the confirmation"
stop_program Escape

grep -q . "$work/tarvelo.log" && fail "the program wrote to its output"
echo "ok"
