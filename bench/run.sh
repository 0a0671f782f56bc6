#!/usr/bin/env bash
# Measures the listing side by side on the same store databases: isql-fb running the same
# statement, a bare C client of the same library that prints nothing (the floor the database
# sets), tarvelo-listar and the window's show command, output discarded. One warm-up round, then
# RUNS rounds (default 5), the four taking turns in each so that a busy machine weighs on all
# alike; prints medians, ratios and peak memory as a Markdown table.
#   bench/run.sh [BANCO...]
# Without databases it uses (and makes once) the two standard ones in build/bench-data:
# 1,000,000 receipts in 6,000 groups, and 200,000 receipts in 100,000 groups.
# Environment: RUNS; BUILD, a configured build folder used as it is (by default build/bench,
# configured here in Release mode).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-5}"
build="${BUILD:-build/bench}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS deve ser um número positivo" >&2; exit 64; }

if [[ -z "${BUILD:-}" || ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELO_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target tarvelo-listar bench_window_show bench_bare_client >/dev/null

databases=("$@")
if [[ ${#databases[@]} -eq 0 ]]; then
    data=build/bench-data
    [[ -f $data/recibos-1m.fb ]] || bench/make-store-db.sh "$data/recibos-1m.fb" 1000000 6000
    [[ -f $data/grupos-100k.fb ]] || bench/make-store-db.sh "$data/grupos-100k.fb" 200000 100000
    databases=("$data/recibos-1m.fb" "$data/grupos-100k.fb")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The statement as the program sends it: seven lines, each ended by CR LF.
{
    echo "SET SQL DIALECT 1;"
    printf '%s\r\n' \
        "Select Encerra.CodEmpresa,                  " \
        "        Encerra.PDV,                        " \
        "        Encerra.Maquina,                    " \
        "        Max(Encerra.Dt_movimento) as data   " \
        " From Encerra                               " \
        " Group By 1,2,3                             " \
        " Order By CodEmpresa, Maquina, data         "
    echo ";"
} >"$work/statement.sql"

listar="$build/bin/tarvelo-listar"
window="$build/bin/bench_window_show"
bare="$build/bin/bench_bare_client"
kinds=(isql piso listar janela)

# One run: prints "seconds cpu_seconds peak_kib"; for the window, the show command's own times.
measure() {
    local kind="$1" db="$2"
    local start end
    start=$(date +%s%N)
    case "$kind" in
    isql) /usr/bin/time -f "%U %S %M" -o "$work/rss" isql-fb -q -i "$work/statement.sql" "$db" \
              >/dev/null 2>"$work/err" ;;
    piso) /usr/bin/time -f "%U %S %M" -o "$work/rss" "$bare" "$db" >/dev/null 2>"$work/err" ;;
    listar) /usr/bin/time -f "%U %S %M" -o "$work/rss" "$listar" "$db" >/dev/null 2>"$work/err" ;;
    janela) QT_QPA_PLATFORM=offscreen /usr/bin/time -f "%U %S %M" -o "$work/rss" "$window" "$db" \
                >"$work/out" 2>"$work/err" ;;
    esac || { echo "falhou: $kind $db" >&2; cat "$work/err" >&2; exit 1; }
    end=$(date +%s%N)
    local seconds cpu
    read -r user system peak < <(tail -n 1 "$work/rss")
    if [[ $kind == janela ]]; then
        seconds=$(sed -n 's/.* ms=\([0-9.]*\) .*/\1/p' "$work/out" | awk '{printf "%.4f", $1 / 1000}')
        cpu=$(sed -n 's/.* cpu_ms=\([0-9.]*\) .*/\1/p' "$work/out" | awk '{printf "%.4f", $1 / 1000}')
    else
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", (b - a) / 1e9}')
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {printf "%.4f", u + s}')
    fi
    echo "$seconds $cpu $peak"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "Medianas de $runs rodadas após um aquecimento; $(nproc) núcleos; $(date -u +%Y-%m-%d);"
echo "carga média da máquina no início: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| Banco | Linhas | Caminho | Tempo (s) | ÷ isql-fb | ÷ piso | ÷ tarvelo-listar | CPU (s) | ÷ isql-fb | ÷ tarvelo-listar | Memória máx. (MiB) | ÷ isql-fb |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for db in "${databases[@]}"; do
    rows=$("$listar" -f csv "$db" | tail -n +2 | wc -l)
    for kind in "${kinds[@]}"; do : >"$work/t.$kind"; : >"$work/c.$kind"; : >"$work/m.$kind"; done
    for ((round = 0; round <= runs; round++)); do
        for kind in "${kinds[@]}"; do
            read -r s c m < <(measure "$kind" "$db")
            if ((round > 0)); then
                echo "$s" >>"$work/t.$kind"
                echo "$c" >>"$work/c.$kind"
                echo "$m" >>"$work/m.$kind"
            fi
        done
    done
    declare -A time=() cpu=() rss=()
    for kind in "${kinds[@]}"; do
        time[$kind]=$(median <"$work/t.$kind")
        cpu[$kind]=$(median <"$work/c.$kind")
        rss[$kind]=$(median <"$work/m.$kind")
    done
    for kind in "${kinds[@]}"; do
        case $kind in
        isql) name="isql-fb" ;;
        piso) name="cliente C mínimo (piso)" ;;
        listar) name="tarvelo-listar" ;;
        janela) name="janela (Mostrar)" ;;
        esac
        awk -v db="$(basename "$db")" -v rows="$rows" -v name="$name" -v kind="$kind" \
            -v t="${time[$kind]}" -v ti="${time[isql]}" -v tp="${time[piso]}" \
            -v tl="${time[listar]}" -v c="${cpu[$kind]}" -v ci="${cpu[isql]}" \
            -v cl="${cpu[listar]}" -v m="${rss[$kind]}" -v mi="${rss[isql]}" 'BEGIN {
                rl = (kind == "janela") ? sprintf("%.2f", t / tl) : ""
                cr = (kind == "janela") ? sprintf("%.2f", c / cl) : ""
                printf "| %s | %d | %s | %.3f | %.2f | %.2f | %s | %.3f | %.2f | %s | %.1f | %.2f |\n",
                       db, rows, name, t, t / ti, t / tp, rl, c, c / ci, cr, m / 1024, m / mi
            }'
    done
    unset time cpu rss
done
echo
echo "Tempo e CPU da janela: o comando Mostrar, do clique à grade redesenhada (sem a partida do"
echo "Qt); os demais: o processo inteiro. CPU: usuário + sistema, todas as threads. Memória: pico"
echo "do processo (RSS máximo)."
