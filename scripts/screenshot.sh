#!/usr/bin/env bash
# Takes a picture of the window after a listing of the sample store database, as a user sees it
# under a light window manager:  scripts/screenshot.sh [PICTURE.png]  (default docs/tarvelo.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/tarvelo.png}")"
scripts/install-deps.sh --tests
build=build/release # the program as scripts/run.sh builds it
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null

work="$(mktemp -d)"
source tests/window/xsession.sh
program=""
cleanup() {
    [[ -n "$program" ]] && end_program "$program"
    stop_x_session
    rm -rf "$work"
}
trap cleanup EXIT

scripts/create-sample-db.sh "$work/loja.fb"
start_x_session "$work"
# Brazilian dates, as the store technicians see them. Started in the database's folder, where
# the file chooser opens.
tarvelo="$PWD/$build/bin/tarvelo"
(cd "$work" && XDG_CONFIG_HOME="$work" LC_TIME=pt_BR.UTF-8 exec "$tarvelo") \
    >"$work/tarvelo.log" 2>&1 &
program=$!
window=$(wait_window Tarvelo)
click "$window" 324 35 # the folder button
wait_dialog "$window" >/dev/null
type_checked loja.fb
xdotool key Return
settle "$window"
click "$window" 282 67 # Mostrar Números
clipboard_text >/dev/null # the listing is done once the program answers
xdotool key Tab            # the grid takes the focus: its current row is highlighted
clipboard_text >/dev/null
mkdir -p "$(dirname "$out")"
import -frame -window "$window" "$out"
click "$window" 284 379 # Sair
end_program "$program"
program=""
echo "$out"
