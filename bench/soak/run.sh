#!/usr/bin/env bash
# The soak check and valgrind's memcheck, reported as plain lines (not a test: read the figures).
#   bench/soak/run.sh [VEZES]
# 1. The window's show command VEZES times (default 1000) on one store database of 20,000
#    receipts in 500 groups, then on a database without Encerra (warning and error report each
#    time) and on a missing file (the connection's message each time): resident memory after the
#    first run and after the last.
# 2. memcheck over tarvelo-listar and the worker it runs the Firebird engine in, on a good
#    database, an empty Encerra, a database without Encerra, a missing file and a file that is
#    no database: errors and leaks of every kind, one line for each process.
# Environment: BUILD (a build folder, default build/soak, configured here by the preset release,
# RelWithDebInfo, unless it exists already).
set -euo pipefail
cd "$(dirname "$0")/../.."
times="${1:-1000}"
build="${BUILD:-build/soak}"
[[ "$times" =~ ^[0-9]+$ && "$times" -ge 2 ]] || { echo "VEZES deve ser um número, ao menos 2" >&2; exit 64; }
command -v valgrind >/dev/null || { echo "valgrind falta: scripts/install-deps.sh --tests" >&2; exit 1; }

[[ -f "$build/CMakeCache.txt" ]] ||
    cmake --preset release -B "$build" >/dev/null
cmake --build "$build" --target tarvelo-listar bench_soak_show dbexpint tarvelo-fbworker >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Tarvelo"
printf '[Login]\nPassword=soak\n' >"$XDG_CONFIG_HOME/Tarvelo/Tarvelo.ini"

bench/make-store-db.sh "$work/loja.fb" 20000 500 2>/dev/null
isql-fb -q <<SQL >/dev/null
SET SQL DIALECT 1;
SET BAIL ON;
CREATE DATABASE '$work/pequeno.fb' DEFAULT CHARACTER SET NONE;
CREATE TABLE Encerra (CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE);
INSERT INTO Encerra VALUES ('01', '0001', '0002', '2024-01-01');
INSERT INTO Encerra VALUES ('01', '0002', '0002', NULL);
COMMIT;
CREATE DATABASE '$work/vazio.fb' DEFAULT CHARACTER SET NONE;
CREATE TABLE Encerra (CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE);
COMMIT;
CREATE DATABASE '$work/semtabela.fb' DEFAULT CHARACTER SET NONE;
CREATE TABLE Outra (X INTEGER);
COMMIT;
SQL
head -c 65536 /dev/urandom >"$work/aleatorio.fb"

echo "== soak: o comando Mostrar $times vezes"
for db in loja.fb semtabela.fb naoexiste.fb; do
    printf '%-14s ' "$db"
    QT_QPA_PLATFORM=offscreen "$build/bin/bench_soak_show" "$work/$db" "$times" 2>/dev/null
done

echo "== memcheck: tarvelo-listar e o processo do Firebird"
status=0
for db in pequeno.fb vazio.fb semtabela.fb naoexiste.fb aleatorio.fb; do
    rm -f "$work"/memcheck.*.txt
    set +e
    valgrind --tool=memcheck --trace-children=yes --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
        --num-callers=40 --log-file="$work/memcheck.%p.txt" \
        "$build/bin/tarvelo-listar" "$work/$db" >/dev/null 2>&1
    code=$?
    set -e
    for log in "$work"/memcheck.*.txt; do
        program=$(sed -n 's/^==[0-9]*== Command: \([^ ]*\).*/\1/p' "$log" | head -1)
        errors=$(grep -o 'ERROR SUMMARY: [0-9]* errors' "$log" | head -1 || echo "sem resumo")
        lost=$(grep -E 'definitely lost:|indirectly lost:|possibly lost:|still reachable:' "$log" |
            sed 's/^==[0-9]*== *//' | tr -s ' ' | paste -sd ';' - || true)
        printf '%-14s %-17s saída=%s  %s  %s\n' "$db" "$(basename "$program")" "$code" \
            "$errors" "${lost:-sem vazamentos}"
        if ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
            status=1
            sed 's/^==[0-9]*== //' "$log"
        fi
    done
done
exit $status
