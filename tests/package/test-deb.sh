#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it on this machine, lists a sample
# store database and its gbak backup with the installed tarvelo-listar and with the installed window
# (under Xvfb, started as a file manager starts it), checks the installed layout, the desktop entry
# and the types of *.fb and *.fbk files, and removes the package again (unless it was installed before). Needs root
# or sudo.
#   tests/package/test-deb.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$(realpath "$1")"

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
work=$(mktemp -d)
installed_before=no
dpkg-query -W -f='${Status}' tarvelo 2>/dev/null | grep -q "install ok installed" &&
    installed_before=yes
cleanup() {
    if [[ $installed_before == no ]]; then
        "${sudo[@]}" dpkg -P tarvelo >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # description, command...
    local what="$1"
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FALHOU: $what"
        failures=$((failures + 1))
    fi
}

(cd "$work" && cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/pkg/tarvelo_*_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in firebird3.0-server-core libfbclient2 libqt6core6 libqt6widgets6 libqt6svg6 libc6; do
    check "o pacote depende de $package" grep -Eq "(^|, )$package( |,|$)" <<<"$depends"
done

"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "$deb" >/dev/null

for file in /usr/bin/tarvelo /usr/bin/tarvelo-listar /usr/lib/tarvelo/libdbexpint.so \
    /usr/lib/tarvelo/tarvelo-fbworker \
    /usr/share/applications/tarvelo.desktop /usr/share/icons/hicolor/scalable/apps/tarvelo.svg \
    /usr/share/man/man1/tarvelo-listar.1.gz /usr/share/mime/packages/tarvelo.xml; do
    check "instalado: $file" test -f "$file"
done
check "nenhum driver ao lado dos programas" test ! -e /usr/bin/libdbexpint.so
check "nenhum processo do Firebird entre os programas" test ! -e /usr/bin/tarvelo-fbworker
check "a entrada .desktop é válida" desktop-file-validate /usr/share/applications/tarvelo.desktop
check "a entrada .desktop abre um arquivo .fb" \
    grep -qx 'Exec=tarvelo %f' /usr/share/applications/tarvelo.desktop
check "a entrada .desktop declara os tipos dos arquivos .fb e .fbk" \
    grep -qx 'MimeType=application/x-tarvelo-firebird;application/x-tarvelo-backup;' \
    /usr/share/applications/tarvelo.desktop
check "o tipo dos arquivos .fb está no banco de tipos" \
    grep -q '^50:application/x-tarvelo-firebird:\*\.fb$' /usr/share/mime/globs2
check "o tipo dos arquivos .fbk está no banco de tipos" \
    grep -q '^50:application/x-tarvelo-backup:\*\.fbk$' /usr/share/mime/globs2
check "a página de manual se lê" bash -c \
    'zcat /usr/share/man/man1/tarvelo-listar.1.gz | grep -q "^\.TH TARVELO-LISTAR 1"'
# shellcheck disable=SC2016 # $ORIGIN is meant literally
runpath_is_private() { readelf -d "/usr/bin/$1" | grep -qF 'Library runpath: [$ORIGIN/../lib/tarvelo]'; }
libraries_found() { ! ldd "/usr/bin/$1" | grep -q 'not found'; }
for program in tarvelo tarvelo-listar; do
    check "$program acha o driver pelo caminho de execução" runpath_is_private "$program"
    check "$program acha todas as bibliotecas" libraries_found "$program"
done
no_widgets() { ! readelf -d /usr/bin/tarvelo-listar | grep -Eq 'libQt6(Widgets|Gui)'; }
check "tarvelo-listar dispensa o Qt Widgets" no_widgets

# Debian's usual hardening, read from the installed files: position-independent programs,
# relocations read-only and bound at start, the stack protector, and the checked forms of the
# string functions where the programs format text into buffers.
# Each report read whole: grep -q would close the pipe early, and pipefail take readelf's
# SIGPIPE for a failure.
elf_type() { grep -q "Type: *DYN (Position-Independent Executable" <<<"$(readelf -h "$1")"; }
elf_relro() { grep -q GNU_RELRO <<<"$(readelf -lW "$1")"; }
elf_now() { grep -Eq '\(FLAGS(_1)?\) .*\bNOW\b' <<<"$(readelf -d "$1")"; }
dynamic_symbol() { grep -Eq " $2(@|$)" <<<"$(readelf --dyn-syms -W "$1")"; }
for file in /usr/bin/tarvelo /usr/bin/tarvelo-listar /usr/lib/tarvelo/tarvelo-fbworker \
    /usr/lib/tarvelo/libdbexpint.so; do
    [[ $file == *.so ]] || check "endurecido: $file é PIE" elf_type "$file"
    check "endurecido: $file tem RELRO" elf_relro "$file"
    check "endurecido: $file liga tudo ao iniciar (BIND_NOW)" elf_now "$file"
    check "endurecido: $file tem o protetor de pilha" dynamic_symbol "$file" __stack_chk_fail
done
for file in /usr/bin/tarvelo-listar /usr/lib/tarvelo/tarvelo-fbworker; do
    check "endurecido: $file usa as funções verificadas (_FORTIFY_SOURCE)" \
        dynamic_symbol "$file" '__[a-z]+_chk'
done

# The installed program, from elsewhere, in a clean environment, on a sample database. Its
# Firebird client configuration names a port where no server listens (only root may listen on
# 1), so whatever runs on this machine's 3050 leaves the embedded engine to open the file.
scripts/create-sample-db.sh "$work/amostra.fb"
mkdir "$work/firebird"
echo "RemoteServicePort = 1" >"$work/firebird/firebird.conf"
ln -s /usr/lib/x86_64-linux-gnu/firebird/3.0/intl "$work/firebird/intl"
listar() {
    (cd / && env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8 FIREBIRD="$work/firebird" \
        ${debug:+LD_DEBUG=$debug} \
        tarvelo-listar "$@")
}
expected=$(printf '%s\r\n' "CodEmpresa,Maquina,PDV,Data" \
    "01,0001,0001,2026-12-14" "01,0002,0002,2026-12-14" "01,0003,0003,2025-06-30" \
    "01,0004,0002,2026-12-13" "02,0001,0001,2026-12-12" "02,0002,0002,2026-12-14" \
    "03,0001,0001,2026-10-01" "03,0002,0005,1899-12-30")
status=0
listed=$(listar --formato csv "$work/amostra.fb") || status=$?
check "tarvelo-listar instalado lista o banco de exemplo" test "$listed" == "$expected"
check "tarvelo-listar instalado sai com 0" test "$status" -eq 0

loaded=$(debug=files listar "$work/amostra.fb" 2>&1 >/dev/null) || true
check "o driver carregado é o da pasta privada" \
    grep -Eq 'calling init: /usr/(bin/\.\./)?lib/tarvelo/libdbexpint\.so$' <<<"$loaded"

status=0
message=$(listar "$work/nao-existe.fb" 2>&1 >/dev/null) || status=$?
check "sem conexão: situação 2" test "$status" -eq 2
check "sem conexão: a mensagem da janela, o motivo na linha seguinte" \
    grep -qx 'Impossível conectar ao banco de dados do Sorvala pelo seguinte motivo: ' \
    <<<"$(head -n 1 <<<"$message")"

# The sample's backup, made as at the store (gbak, from firebird3.0-utils, which the tests need).
(cd / && env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8 FIREBIRD="$work/firebird" \
    gbak -b "$work/amostra.fb" "$work/amostra.fbk")
status=0
listed=$(listar --formato csv "$work/amostra.fbk") || status=$?
check "tarvelo-listar instalado lista a cópia de segurança" test "$listed" == "$expected"
check "tarvelo-listar instalado sai com 0 da cópia" test "$status" -eq 0

for file in amostra.fb:application/x-tarvelo-firebird amostra.fbk:application/x-tarvelo-backup; do
    filetype=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$work/${file%%:*}" 2>&1) || true
    check "xdg-mime: ${file%%:*} é ${file#*:} ($filetype)" test "$filetype" == "${file#*:}"
    handler=$(XDG_CURRENT_DESKTOP=GNOME XDG_DATA_DIRS=/usr/share gio mime "${file#*:}" 2>&1) ||
        true
    check "gio: ${file#*:} abre com tarvelo.desktop" grep -q 'tarvelo\.desktop' <<<"$handler"
done

# The installed window as a file manager starts it (tarvelo %f), under Xvfb with no window
# manager: the database is in the path box and connected (a backup first restored into $TMPDIR);
# two Tabs and Enter list it; Tab and Ctrl+C put the grid's rows on the clipboard; once the window
# is closed, no restored copy is left.
source tests/window/xsession.sh
# shellcheck disable=SC2317 # called by wait_for
connected() { pgrep -f '^/usr/(bin/\.\./)?lib/tarvelo/tarvelo-fbworker' >/dev/null; }
window_listing() { # FILE GRID
    local pid window status=0
    rm -rf "$work/tmp" "$work/x"
    mkdir -m 700 "$work/tmp"
    start_x_session "$work/x" --no-wm || return 1
    (cd / && env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C.UTF-8 FIREBIRD="$work/firebird" \
        DISPLAY="$DISPLAY" TMPDIR="$work/tmp" \
        XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" tarvelo "$1") >"$work/tarvelo.log" 2>&1 &
    pid=$!
    # The keys go to the window only once it is connected: the restore's box takes Enter.
    if window=$(wait_window Tarvelo) && wait_for "the connection" 120 connected &&
        wait_focus "$window"; then
        xclip -selection clipboard </dev/null
        xdotool key Tab Tab Return Tab ctrl+c
        # shellcheck disable=SC2317 # called by wait_for
        grid_listed() { [[ "$(clipboard_text | cut -f1-3)" == "$1" ]]; }
        wait_for "the listing on the clipboard" 120 grid_listed "$2" || status=1
        xdotool key Escape
    else
        status=1
    fi
    end_program "$pid"
    [[ "$program_status" == 0 && ! -s "$work/tarvelo.log" ]] || status=1
    [[ -z "$(ls -A "$work/tmp")" ]] || status=1
    stop_x_session
    return $status
}
grid=$(printf 'Filial\tNº Máquina\tNº Seq. PDV\n%s' \
    "$(tail -n +2 <<<"$expected" | tr -d '\r' | cut -d, -f1-3 | tr , '\t')")
check "tarvelo instalado, aberto com amostra.fb, lista o banco na janela" \
    window_listing "$work/amostra.fb" "$grid"
check "tarvelo instalado, aberto com amostra.fbk, lista a cópia na janela e a apaga" \
    window_listing "$work/amostra.fbk" "$grid"

if [[ $installed_before == no ]]; then
    "${sudo[@]}" dpkg -P tarvelo >/dev/null
    check "a remoção leva os programas" test ! -e /usr/bin/tarvelo-listar
fi

if ((failures > 0)); then
    echo "$failures verificações do pacote falharam." >&2
    exit 1
fi
echo "O pacote .deb instala, lista e sai limpo."
