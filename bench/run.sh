#!/usr/bin/env bash
# Measures the listing side by side on the same store databases: isql-fb running the same
# statement, a bare C client of the same library that prints nothing (the floor the database
# sets), tarvelo-listar and the window's show command, output discarded. One warm-up round, then
# RUNS rounds (default 5), the four taking turns in each so that a busy machine weighs on all
# alike; prints medians, ratios and peak memory as a Markdown table. A path counts every process
# it runs: the program and the database worker its driver starts.
# Then the window's start: from launch until the show command asks for the driver plugin, the
# window up and no connection made (the process ends there); 3 x RUNS rounds, being short.
#   bench/run.sh [BANCO...]
# Without databases it uses (and makes once) the two standard ones in build/bench-data:
# 1,000,000 receipts in 6,000 groups, and 200,000 receipts in 100,000 groups.
# Environment:
#   RUNS          rounds (default 5);
#   BUILD         a configured build folder used as it is (by default build/bench, configured
#                 here by the preset bench: Release mode);
#   COMPARAR      another build folder with bin/tarvelo-listar and bin/bench_window_show (say an
#                 earlier version's Release build): its listing, show command and start take
#                 turns with the others in every round, and this build's are set against them;
#   INSTRUCOES=1  also counts with callgrind, once per database and path, the instructions of
#                 every process of the run, summed (slow: minutes per large database);
#   BACKUP=1      also lists a gbak backup of each database (made once beside it) with
#                 tarvelo-listar, which restores it, against `gbak -c` of the same backup followed
#                 by tarvelo-listar of the restored file; BACKUP=somente measures only that.
#   COPIAS        copies of the 100,000-group database (default 8) listed by one tarvelo-listar
#                 run, side by side, against the same copies listed one after another by
#                 separate runs; 0 leaves that measurement out.
# Folders and databases are relative to the project's folder.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${RUNS:-5}"
build="${BUILD:-build/bench}"
compare="${COMPARAR:-}"
instructions="${INSTRUCOES:-0}"
backup="${BACKUP:-0}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS deve ser um número positivo" >&2; exit 64; }
[[ "$instructions" =~ ^[01]$ ]] || { echo "INSTRUCOES deve ser 0 ou 1" >&2; exit 64; }
[[ "$backup" =~ ^(0|1|somente)$ ]] || { echo "BACKUP deve ser 0, 1 ou somente" >&2; exit 64; }
copies="${COPIAS:-8}"
[[ "$copies" =~ ^[0-9]+$ ]] || { echo "COPIAS deve ser um número" >&2; exit 64; }
if [[ -n $compare ]]; then
    [[ -x $compare/bin/tarvelo-listar && -x $compare/bin/bench_window_show ]] || {
        echo "COMPARAR: $compare não tem bin/tarvelo-listar e bin/bench_window_show" >&2
        exit 64
    }
fi
if ((instructions)) && ! command -v valgrind >/dev/null; then
    echo "INSTRUCOES=1 pede o valgrind (pacote valgrind)" >&2
    exit 69
fi

if [[ -z "${BUILD:-}" || ! -f "$build/CMakeCache.txt" ]]; then
    cmake --preset bench -B "$build" >/dev/null
fi
cmake --build "$build" --target tarvelo-listar bench_window_show bench_bare_client bench_probe \
    >/dev/null

databases=("$@")
data=build/bench-data
many_source=$data/grupos-100k.fb
if [[ ${#databases[@]} -eq 0 ]]; then
    [[ -f $data/recibos-1m.fb ]] || bench/make-store-db.sh "$data/recibos-1m.fb" 1000000 6000
    [[ -f $data/grupos-100k.fb ]] || bench/make-store-db.sh "$data/grupos-100k.fb" 200000 100000
    databases=("$data/recibos-1m.fb" "$data/grupos-100k.fb")
elif ((copies > 0)); then
    [[ -f $many_source ]] || bench/make-store-db.sh "$many_source" 200000 100000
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
probe=$(realpath "$build/bin/libbench_probe.so")
kinds=(isql piso listar janela)
# The compared build's rows end in _c.
[[ -z $compare ]] || kinds+=(listar_c janela_c)

# Sets `command` to the command line of one path on one database.
command_for() {
    local kind="$1" db="$2"
    case "$kind" in
    isql) command=(isql-fb -q -i "$work/statement.sql" "$db") ;;
    piso) command=("$bare" "$db") ;;
    listar) command=("$listar" "$db") ;;
    janela | partida) command=("$window" "$db") ;;
    listar_c) command=("$compare/bin/tarvelo-listar" "$db") ;;
    janela_c | partida_c) command=("$compare/bin/bench_window_show" "$db") ;;
    esac
}

# One run: prints "seconds cpu_seconds peak_kib"; for the window, the show command's own times.
# The probe, preloaded, has every process of the run (the program, its worker) note its peak.
measure() {
    local kind="$1" db="$2"
    local start end
    command_for "$kind" "$db"
    : >"$work/peaks"
    # Only the window's report is kept; the listings' output is discarded.
    local out=/dev/null
    [[ $kind != janela* ]] || out="$work/out"
    start=$(date +%s%N)
    QT_QPA_PLATFORM=offscreen /usr/bin/time -f "%U %S %M" -o "$work/rss" \
        env LD_PRELOAD="$probe" BENCH_PICOS="$work/peaks" "${command[@]}" \
        >"$out" 2>"$work/err" || { echo "falhou: $kind $db" >&2; cat "$work/err" >&2; exit 1; }
    end=$(date +%s%N)
    local seconds cpu peaks
    read -r user system peak < <(tail -n 1 "$work/rss")
    peaks=$(awk '{s += $1} END {print s + 0}' "$work/peaks")
    ((peaks == 0)) || peak=$peaks
    if [[ $kind == janela* ]]; then
        seconds=$(sed -n 's/.* ms=\([0-9.]*\) .*/\1/p' "$work/out" | awk '{printf "%.4f", $1 / 1000}')
        cpu=$(sed -n 's/.* cpu_ms=\([0-9.]*\) .*/\1/p' "$work/out" | awk '{printf "%.4f", $1 / 1000}')
    else
        seconds=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f", (b - a) / 1e9}')
        cpu=$(awk -v u="$user" -v s="$system" 'BEGIN {printf "%.4f", u + s}')
    fi
    echo "$seconds $cpu $peak"
}

# The window's start: from launch until the show command asks for the driver plugin, where the
# probe ends the process. Prints "seconds cpu_seconds".
measure_start() {
    local kind="$1" db="$2"
    local start end
    command_for "$kind" "$db"
    start=$(date +%s%N)
    QT_QPA_PLATFORM=offscreen /usr/bin/time -f "%U %S" -o "$work/rss" \
        env LD_PRELOAD="$probe" BENCH_PARTIDA=1 "${command[@]}" >/dev/null 2>"$work/err" ||
        { echo "falhou: $kind" >&2; cat "$work/err" >&2; exit 1; }
    end=$(date +%s%N)
    read -r user system < <(tail -n 1 "$work/rss")
    awk -v a="$start" -v b="$end" -v u="$user" -v s="$system" \
        'BEGIN {printf "%.4f %.4f\n", (b - a) / 1e9, u + s}'
}

# Instructions of one run under callgrind, every process followed: prints the sum, then each
# process's count in the order they started.
count() {
    local kind="$1" db="$2"
    local dir="$work/callgrind"
    command_for "$kind" "$db"
    rm -rf "$dir"
    mkdir "$dir"
    local -a only_start=()
    [[ $kind != partida* ]] || only_start=(BENCH_PARTIDA=1)
    env QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" "${only_start[@]}" \
        valgrind --tool=callgrind --trace-children=yes \
        --callgrind-out-file="$dir/callgrind.out.%p" "${command[@]}" >/dev/null 2>"$dir/log" ||
        { echo "falhou sob o callgrind: $kind $db" >&2; tail -n 20 "$dir/log" >&2; exit 1; }
    local file process sum=0 processes=()
    while read -r file; do
        process=$(awk '$1 == "totals:" || $1 == "summary:" {n = $2} END {print n}' "$dir/$file")
        [[ -n $process ]] || { echo "sem contagem (processo interrompido): $file" >&2; exit 1; }
        sum=$((sum + process))
        processes+=("$process")
    done < <(find "$dir" -name 'callgrind.out.*' -printf '%f\n' | sort -t. -k3 -n)
    echo "$sum ${processes[*]}"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

name_of() {
    case $1 in
    isql) echo "isql-fb" ;;
    piso) echo "cliente C mínimo (piso)" ;;
    listar) echo "tarvelo-listar" ;;
    janela) echo "janela (Mostrar)" ;;
    partida) echo "janela (partida)" ;;
    listar_c) echo "tarvelo-listar, comparado" ;;
    janela_c) echo "janela (Mostrar), comparado" ;;
    mostrar) echo "janela, só o comando Mostrar" ;;
    mostrar_c) echo "janela, só o comando Mostrar, comparado" ;;
    partida_c) echo "janela (partida), comparado" ;;
    esac
}

# A backup listed directly against gbak -c then the listing of the restored file; both restore
# into the same temporary folder's file system. Prints "seconds cpu_seconds" of one run.
measure_backup() {
    local kind="$1" fbk="$2"
    local start end
    start=$(date +%s%N)
    if [[ $kind == copia ]]; then
        /usr/bin/time -f "%U %S" -o "$work/rss" "$listar" "$fbk" >/dev/null 2>"$work/err" ||
            { echo "falhou: tarvelo-listar $fbk" >&2; cat "$work/err" >&2; exit 1; }
    else
        rm -f "$work/restored.fdb"
        # shellcheck disable=SC2016 # the inner shell expands them
        /usr/bin/time -f "%U %S" -o "$work/rss" bash -c \
            'gbak -c "$1" "$2" && "$0" "$2" >/dev/null' "$listar" "$fbk" "$work/restored.fdb" \
            2>"$work/err" || { echo "falhou: gbak -c $fbk" >&2; cat "$work/err" >&2; exit 1; }
        rm -f "$work/restored.fdb"
    fi
    end=$(date +%s%N)
    read -r user system < <(tail -n 1 "$work/rss")
    awk -v a="$start" -v b="$end" -v u="$user" -v s="$system" \
        'BEGIN {printf "%.4f %.4f\n", (b - a) / 1e9, u + s}'
}

backup_section() {
    echo
    echo "Cópia de segurança (gbak -b) de cada banco: tarvelo-listar da cópia (restaura numa"
    echo "pasta temporária, lista e apaga) contra gbak -c da cópia seguido de tarvelo-listar do"
    echo "arquivo restaurado; medianas de $runs rodadas após um aquecimento, alternando; carga"
    echo "média no início: $(cut -d' ' -f1-3 /proc/loadavg)."
    echo
    echo "| Banco | Cópia (MiB) | Caminho | Tempo (s) | ÷ gbak -c + listar | CPU (s) |"
    echo "|---|---:|---|---:|---:|---:|"
    local db fbk kind
    for db in "${databases[@]}"; do
        fbk="${db%.*}.fbk"
        [[ -f $fbk && $fbk -nt $db ]] || gbak -b "$db" "$fbk"
        # The same listing both ways, or the times mean nothing.
        gbak -c "$fbk" "$work/restored.fdb"
        cmp -s <("$listar" -f csv "$fbk") <("$listar" -f csv "$work/restored.fdb") ||
            { echo "a listagem da cópia difere da do banco restaurado: $fbk" >&2; exit 1; }
        rm -f "$work/restored.fdb"
        for kind in copia gbak; do : >"$work/bt.$kind"; : >"$work/bc.$kind"; done
        for ((round = 0; round <= runs; round++)); do
            for kind in copia gbak; do
                read -r s c < <(measure_backup "$kind" "$fbk")
                ((round == 0)) || { echo "$s" >>"$work/bt.$kind"; echo "$c" >>"$work/bc.$kind"; }
            done
        done
        local tc tg
        tc=$(median <"$work/bt.copia")
        tg=$(median <"$work/bt.gbak")
        awk -v db="$(basename "$fbk")" -v size="$(stat -c %s "$fbk")" -v tc="$tc" -v tg="$tg" \
            -v cc="$(median <"$work/bc.copia")" -v cg="$(median <"$work/bc.gbak")" 'BEGIN {
                printf "| %s | %.1f | tarvelo-listar da cópia | %.3f | %.2f | %.3f |\n",
                       db, size / 1048576, tc, tc / tg, cc
                printf "| %s | %.1f | gbak -c + tarvelo-listar | %.3f | 1.00 | %.3f |\n",
                       db, size / 1048576, tg, cg
            }'
    done
    echo
    echo "CPU: usuário + sistema de todos os processos (o gbak, o programa e o seu trabalhador)."
}

if [[ $backup == somente ]]; then
    backup_section
    exit 0
fi

echo "Medianas de $runs rodadas após um aquecimento; $(nproc) núcleos; $(date -u +%Y-%m-%d);"
echo "carga média da máquina no início: $(cut -d' ' -f1-3 /proc/loadavg)."
[[ -z $compare ]] || echo "Comparado: $compare; ÷ comparado: este build ÷ o mesmo caminho no comparado."
echo
if [[ -z $compare ]]; then
    echo "| Banco | Linhas | Caminho | Tempo (s) | ÷ isql-fb | ÷ piso | ÷ tarvelo-listar | CPU (s) | ÷ isql-fb | ÷ tarvelo-listar | Memória máx. (MiB) | ÷ isql-fb |"
    echo "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
else
    echo "| Banco | Linhas | Caminho | Tempo (s) | ÷ isql-fb | ÷ piso | ÷ tarvelo-listar | ÷ comparado | CPU (s) | ÷ isql-fb | ÷ tarvelo-listar | ÷ comparado | Memória máx. (MiB) | ÷ isql-fb | ÷ comparado |"
    echo "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
fi
for db in "${databases[@]}"; do
    rows=$("$listar" -f csv "$db" | tail -n +2 | wc -l)
    # One after the other: the embedded engine lets one process at a time hold the file.
    if [[ -n $compare ]]; then
        "$listar" -f csv "$db" >"$work/mine.csv"
        "$compare/bin/tarvelo-listar" -f csv "$db" >"$work/compared.csv"
        cmp -s "$work/mine.csv" "$work/compared.csv" ||
            echo "aviso: as listagens deste build e do comparado diferem em $db" >&2
    fi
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
        # The window's listing of reference is its own build's; this build's listing and window
        # are also set against the compared build's.
        listing=listar
        [[ $kind != *_c ]] || listing=listar_c
        to="" co="" mo=""
        if [[ -n $compare && ($kind == listar || $kind == janela) ]]; then
            to=${time[${kind}_c]} co=${cpu[${kind}_c]} mo=${rss[${kind}_c]}
        fi
        awk -v db="$(basename "$db")" -v rows="$rows" -v name="$(name_of "$kind")" \
            -v kind="$kind" -v compared="${compare:+1}" \
            -v t="${time[$kind]}" -v ti="${time[isql]}" -v tp="${time[piso]}" \
            -v tl="${time[$listing]}" -v to="$to" \
            -v c="${cpu[$kind]}" -v ci="${cpu[isql]}" -v cl="${cpu[$listing]}" -v co="$co" \
            -v m="${rss[$kind]}" -v mi="${rss[isql]}" -v mo="$mo" 'BEGIN {
                window = (kind ~ /^janela/)
                rl = window ? sprintf("%.2f", t / tl) : ""
                cr = window ? sprintf("%.2f", c / cl) : ""
                if (!compared) {
                    printf "| %s | %d | %s | %.3f | %.2f | %.2f | %s | %.3f | %.2f | %s | %.1f | %.2f |\n",
                           db, rows, name, t, t / ti, t / tp, rl, c, c / ci, cr, m / 1024, m / mi
                    exit
                }
                tr = (to != "") ? sprintf("%.2f", t / to) : ""
                cro = (co != "") ? sprintf("%.2f", c / co) : ""
                mr = (mo != "") ? sprintf("%.2f", m / mo) : ""
                printf "| %s | %d | %s | %.3f | %.2f | %.2f | %s | %s | %.3f | %.2f | %s | %s | %.1f | %.2f | %s |\n",
                       db, rows, name, t, t / ti, t / tp, rl, tr, c, c / ci, cr, cro, m / 1024,
                       m / mi, mr
            }'
    done
    unset time cpu rss
done
echo
echo "Tempo e CPU da janela: o comando Mostrar, do clique à grade redesenhada (sem a partida do"
echo "Qt); os demais: o processo inteiro. CPU: usuário + sistema, todas as threads, as do processo"
echo "trabalhador do banco incluídas (na janela, contadas em tiques de 10 ms). Memória: soma dos"
echo "picos (RSS máximo) de todos os processos do caminho, o programa e o seu trabalhador."

# Many databases: the copies listed by one run, side by side (--paralelo: the processors), against
# the same copies listed one after another by separate runs; the two take turns in each round.
# Each copy is a file of its own: an embedded engine holds its file alone.
if ((copies > 0)); then
    many=()
    for ((i = 1; i <= copies; i++)); do
        cp "$many_source" "$work/copia-$i.fb"
        many+=("$work/copia-$i.fb")
    done
    # Each prints "seconds cpu_seconds": the CPU of every process of the path, the workers
    # included (each program waits for its own).
    one_run() {
        /usr/bin/time -f "%e %U %S" -o "$work/many.time" "$listar" "${many[@]}" \
            >"$work/many.out" || { echo "falhou: tarvelo-listar ${many[*]}" >&2; exit 1; }
        awk '{printf "%.4f %.4f\n", $1, $2 + $3}' "$work/many.time"
    }
    one_by_one() {
        # shellcheck disable=SC2016 # expanded by the inner shell
        /usr/bin/time -f "%e %U %S" -o "$work/many.time" \
            bash -c 'for db in "${@:2}"; do "$1" "$db" || exit 1; done >/dev/null' _ \
            "$listar" "${many[@]}" || { echo "falhou: tarvelo-listar um a um" >&2; exit 1; }
        awk '{printf "%.4f %.4f\n", $1, $2 + $3}' "$work/many.time"
    }
    : >"$work/t.many"
    : >"$work/t.seq"
    : >"$work/c.many"
    : >"$work/c.seq"
    for ((round = 0; round <= runs; round++)); do
        read -r s sc < <(one_run)
        read -r q qc < <(one_by_one)
        if ((round > 0)); then
            echo "$s" >>"$work/t.many"
            echo "$q" >>"$work/t.seq"
            echo "$sc" >>"$work/c.many"
            echo "$qc" >>"$work/c.seq"
        fi
    done
    lines=$(($(wc -l <"$work/many.out") - 1))
    expected=$((copies * ($("$listar" -f csv "$many_source" | wc -l) - 1)))
    ((lines == expected)) || echo "aviso: $lines linhas na execução única, $expected esperadas" >&2
    echo
    echo "Vários bancos: $copies cópias de $(basename "$many_source") ($lines linhas ao todo); medianas"
    echo "de $runs rodadas após um aquecimento, alternando os dois caminhos; $(nproc) núcleos."
    echo
    echo "| Caminho | Tempo (s) | ÷ um após o outro | CPU (s) | ÷ um após o outro |"
    echo "|---|---:|---:|---:|---:|"
    awk -v n="$copies" -v s="$(median <"$work/t.many")" -v q="$(median <"$work/t.seq")" \
        -v sc="$(median <"$work/c.many")" -v qc="$(median <"$work/c.seq")" \
        -v p="$(nproc)" 'BEGIN {
            printf "| uma execução, %d bancos lado a lado (--paralelo %d) | %.3f | %.2f | %.2f | %.2f |\n",
                n, p, s, s / q, sc, sc / qc
            printf "| %d execuções, uma após a outra | %.3f | 1.00 | %.2f | 1.00 |\n", n, q, qc
        }'
    rm -f "${many[@]}"
fi

# The window's start, taking turns with the compared build's; short, so three times the rounds.
start_runs=$((3 * runs))
starts=(partida)
[[ -z $compare ]] || starts+=(partida_c)
for kind in "${starts[@]}"; do : >"$work/t.$kind"; : >"$work/c.$kind"; done
for ((round = 0; round <= start_runs; round++)); do
    for kind in "${starts[@]}"; do
        read -r s c < <(measure_start "$kind" "${databases[0]}")
        if ((round > 0)); then
            echo "$s" >>"$work/t.$kind"
            echo "$c" >>"$work/c.$kind"
        fi
    done
done
declare -A start_instructions=()
if ((instructions)); then
    for kind in "${starts[@]}"; do
        read -r total _ < <(count "$kind" "${databases[0]}")
        start_instructions[$kind]=$total
    done
fi
echo
echo "Partida da janela: do lançamento até o comando Mostrar pedir o driver (janela mostrada,"
echo "nenhuma conexão aberta); medianas de $start_runs rodadas após um aquecimento${compare:+, alternando com o comparado}."
echo
header="| Programa | Tempo (ms) | CPU (ms) |"
rule="|---|---:|---:|"
[[ -z $compare ]] || { header+=" ÷ comparado |"; rule+="---:|"; }
if ((instructions)); then
    header+=" Instruções (mi) |"
    rule+="---:|"
    [[ -z $compare ]] || { header+=" ÷ comparado |"; rule+="---:|"; }
fi
echo "$header"
echo "$rule"
for kind in "${starts[@]}"; do
    t=$(median <"$work/t.$kind") to="" io=""
    if [[ $kind == partida && -n $compare ]]; then
        to=$(median <"$work/t.partida_c")
        io=${start_instructions[partida_c]:-}
    fi
    awk -v name="$(name_of "$kind")" -v t="$t" -v c="$(median <"$work/c.$kind")" -v to="$to" \
        -v compared="${compare:+1}" -v counted="$instructions" \
        -v i="${start_instructions[$kind]:-}" -v io="$io" 'BEGIN {
            printf "| %s | %.1f | %.1f |", name, t * 1000, c * 1000
            if (compared)
                printf " %s |", (to != "") ? sprintf("%.2f", t / to) : ""
            if (counted)
                printf " %.1f |", i / 1e6
            if (counted && compared)
                printf " %s |", (io != "") ? sprintf("%.3f", i / io) : ""
            printf "\n"
        }'
done

[[ $backup != 1 ]] || backup_section

((instructions)) || exit 0
echo
echo "Instruções contadas pelo callgrind (repetível, ao contrário do relógio numa máquina"
echo "dividida), uma execução por caminho, somadas sobre todos os processos da execução (o"
echo "programa e o seu trabalhador); a janela conta o processo inteiro, com a partida do Qt, e"
echo "também só o comando Mostrar: o processo inteiro menos a sua partida (contada acima)."
echo
echo "| Banco | Caminho | Instruções (bi) | ÷ isql-fb | ÷ piso | ÷ comparado | Por processo (bi) |"
echo "|---|---|---:|---:|---:|---:|---|"
for db in "${databases[@]}"; do
    declare -A total=() each=()
    for kind in "${kinds[@]}"; do
        read -r sum parts < <(count "$kind" "$db")
        total[$kind]=$sum
        each[$kind]=$parts
    done
    # The show command alone: the window's run less its start.
    for kind in janela janela_c; do
        [[ -n ${total[$kind]:-} ]] || continue
        start=${start_instructions[partida${kind#janela}]}
        total[${kind/janela/mostrar}]=$((total[$kind] - start))
        each[${kind/janela/mostrar}]="$(awk -v parts="${each[$kind]}" -v start="$start" \
            'BEGIN { k = split(parts, p, " "); p[1] -= start
                     for (j = 1; j <= k; j++) printf "%s%.0f", (j > 1 ? " " : ""), p[j] }')"
    done
    shown=("${kinds[@]}" mostrar)
    [[ -z $compare ]] || shown+=(mostrar_c)
    for kind in "${shown[@]}"; do
        no=""
        [[ -z $compare || ($kind != listar && $kind != janela && $kind != mostrar) ]] ||
            no=${total[${kind}_c]}
        awk -v db="$(basename "$db")" -v name="$(name_of "$kind")" -v n="${total[$kind]}" \
            -v ni="${total[isql]}" -v np="${total[piso]}" -v no="$no" \
            -v parts="${each[$kind]}" 'BEGIN {
                ro = (no != "") ? sprintf("%.3f", n / no) : ""
                k = split(parts, p, " ")
                list = ""
                for (j = 1; j <= k; j++)
                    list = list (j > 1 ? " + " : "") sprintf("%.3f", p[j] / 1e9)
                printf "| %s | %s | %.3f | %.3f | %.3f | %s | %s |\n",
                       db, name, n / 1e9, n / ni, n / np, ro, list
            }'
    done
    unset total each
done
