#!/usr/bin/env bash
# The real program under Xvfb and a window manager, driven with xdotool as a user drives it:
# it shows its window, lists a store database chosen in the file chooser, answers its keys, and
# ends with status 0 by the exit button, by Esc and by Alt+F4.
#   e2e.sh PATH/TO/tarvelo
set -euo pipefail
program="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/xsession.sh"

work="$(mktemp -d)"
pid=""
cleanup() {
    [[ -n "$pid" ]] && end_program "$pid"
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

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

start_program() {
    XDG_CONFIG_HOME="$work" "$program" >>"$work/tarvelo.log" 2>&1 &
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
[[ "$(grid_rows)" == 0 ]] || fail "the grid is not empty at start"

click "$window" 324 35 # the folder button
wait_dialog "$window" >/dev/null || fail "no file chooser"
xdotool type --delay 10 "$work/loja.fb"
xdotool key Return
wait_active "$window" || fail "the window did not come back after the file chooser"
click "$window" 282 67 # Mostrar Números
rows=0
for _ in $(seq 50); do
    rows=$(grid_rows)
    [[ "$rows" == 3 ]] && break
    sleep 0.1
done
[[ "$rows" == 3 ]] || fail "the grid shows $rows rows, not 3"
[[ "$(xdotool getactivewindow)" == "$window" ]] || fail "a box came up after the listing"

click "$window" 284 379 # Sair
end_program "$pid"
pid=""
[[ "$program_status" == 0 ]] || fail "exit status $program_status after the exit button"

# Keys: five Tabs come back to the path box, where M does nothing; one Tab on, M presses the
# show button, which (with no path chosen) reports the failed connection; Esc ends the program.
start_program
wait_active "$window" || fail "the window did not become active"
xdotool key Tab Tab Tab Tab Tab m
sleep 0.5
[[ "$(xdotool getactivewindow)" == "$window" ]] || fail "M in the path box did something"
xdotool key Tab m
box=$(wait_dialog "$window") || fail "M on the choose button pressed nothing"
[[ "$(xdotool getwindowname "$box")" == "Informação" ]] || fail "unexpected box $(xdotool getwindowname "$box")"
xdotool key Return
wait_active "$window" || fail "the window did not come back after the box"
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
grep -q . "$work/tarvelo.log" && fail "the program wrote: $(cat "$work/tarvelo.log")"
echo "ok"
