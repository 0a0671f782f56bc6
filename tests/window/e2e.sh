#!/usr/bin/env bash
# The real program under Xvfb and a window manager, driven with xdotool as a user drives it:
# it shows its window, lists a store database chosen in the file chooser, answers its keys, and
# ends with status 0 by the exit button, by Esc and by Alt+F4.
#   e2e.sh PATH/TO/tarvelo
set -euo pipefail
program="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=SCRIPTDIR/xsession.sh
source "$here/xsession.sh"

begin_x_test e2e

# Three branch/PDV/machine groups, one of them twice.
isql-fb -q <<SQL >/dev/null
SET SQL DIALECT 1;
SET BAIL ON;
CREATE DATABASE '$work/loja.fb' DEFAULT CHARACTER SET NONE;
CREATE TABLE Encerra (CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE);
INSERT INTO Encerra VALUES ('01', '0001', '0001', '2026-11-28 09:12');
INSERT INTO Encerra VALUES ('01', '0001', '0001', '2026-12-14 18:40');
INSERT INTO Encerra VALUES ('01', '0002', '0002', '2026-12-14 19:05');
INSERT INTO Encerra VALUES ('02', '0001', '0001', '2026-12-12 08:00');
COMMIT;
SQL

start_x_session "$work"

# Started in the database's folder, where the file chooser opens: the file is then chosen by its
# bare name, which the chooser's line edit holds exactly as typed.
start_program() {
    (cd "$work" && XDG_CONFIG_HOME="$work" exec "$program") >>"$work/tarvelo.log" 2>&1 &
    pid=$!
    window=$(wait_window Tarvelo) || fail "no window titled Tarvelo"
}

# The rows of text in the grid's first column: runs of at least four pixel rows holding dark
# pixels, below the column titles (grid lines are lighter than the threshold).
grid_rows() {
    import -window "$window" "$work/window.png"
    convert "$work/window.png" -crop 20x240+21+108 -colorspace gray -threshold 50% \
        -scale '1x240!' -depth 8 gray:- | od -An -tu1 -v |
        awk '{ for (i = 1; i <= NF; i++) { if ($i < 250) run++; else { if (run >= 4) rows++; run = 0 } } }
             END { if (run >= 4) rows++; print rows + 0 }'
}

start_program
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the window is not visible"
eval "$(xdotool getwindowgeometry --shell "$window")"
[[ "$WIDTH" == 350 && "$HEIGHT" == 413 ]] || fail "window of ${WIDTH}x$HEIGHT"
# A window just mapped may not be painted yet on a busy machine (its area reads dark): the grid
# is judged once it has been drawn empty, and a grid that never is fails.
grid_shows() { [[ "$(grid_rows)" == "$1" ]]; }
wait_for "the grid to be drawn empty" 120 grid_shows 0 || fail "the grid is not empty at start"

click "$window" 324 35 # the folder button
wait_dialog "$window" >/dev/null || fail "no file chooser"
type_checked loja.fb || fail "the file chooser does not hold the path typed"
xdotool key Return
settle "$window" || fail "the window did not come back after the file chooser"
click "$window" 282 67 # Mostrar Números
wait_for "the grid to show 3 rows" 120 grid_shows 3 ||
    fail "the grid shows $(grid_rows) rows, not 3"
[[ "$(xdotool getactivewindow)" == "$window" ]] || fail "a box came up after the listing"

click "$window" 284 379 # Sair
end_program "$pid"
pid=""
[[ "$program_status" == 0 ]] || fail "exit status $program_status after the exit button"

# Keys: five Tabs come back to the path box, where M does nothing; one Tab on, M presses the
# show button, which (with no path chosen) reports the failed connection; Esc ends the program.
# Ctrl+C in the grid (three Tabs from the path box) makes the program own the clipboard, whose
# answer then tells that the keys sent before it were handled.
start_program
wait_active "$window" || fail "the window did not become active"
xclip -selection clipboard </dev/null
xdotool key Tab Tab Tab ctrl+c
grid_copied() { [[ "$(clipboard_text)" == Filial* ]]; }
wait_for "the grid's copy on the clipboard" 120 grid_copied || fail "Ctrl+C in the grid copied nothing"
xdotool key Tab Tab m
clipboard_text >/dev/null
window_exists "Informação" && fail "M in the path box did something"
xdotool key Tab m
box=$(wait_dialog "$window") || fail "M on the choose button pressed nothing"
[[ "$(xdotool getwindowname "$box")" == "Informação" ]] || fail "unexpected box $(xdotool getwindowname "$box")"
xdotool key Return
settle "$window" || fail "the window did not come back after the box"
xdotool key Escape
end_program "$pid"
pid=""
[[ "$program_status" == 0 ]] || fail "exit status $program_status after Esc"

start_program
wait_active "$window" || fail "the window did not become active"
xdotool key alt+F4 # the window manager's close
end_program "$pid"
pid=""
[[ "$program_status" == 0 ]] || fail "exit status $program_status after Alt+F4"
grep -q . "$work/tarvelo.log" && fail "the program wrote to its output"
echo "ok"
