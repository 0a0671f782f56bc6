#!/usr/bin/env bash
# Installs what is missing; checks the layout of the C and C++ files (.clang-format) and every
# shell script (shellcheck); builds with warnings as errors and runs every test; installs the
# Debian package and checks it; then runs the whole suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the command-line tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

# The project's own files: those git tracks, or without git every file outside the build folders.
own_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files
    else
        find . \( -path './build*' -o -path ./out -o -path ./.git \) -prune -o -type f -print |
            sed 's|^\./||'
    fi
}
mapfile -t own < <(own_files)
sources=() shell_scripts=()
for file in "${own[@]}"; do
    case "$file" in
    *.c | *.cpp | *.h) sources+=("$file") ;;
    *.sh) shell_scripts+=("$file") ;;
    *) if head -n 1 "$file" | grep -qE '^#!.*[/ ](ba)?sh$'; then shell_scripts+=("$file"); fi ;;
    esac
done
clang-format --dry-run --Werror "${sources[@]}"
shellcheck -x "${shell_scripts[@]}"

jobs=$(nproc)
run_suite() { # a preset of CMakePresets.json: configure, build and test
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
    ctest --preset "$1" -j "$jobs"
}

run_suite dev # build/test
# The Debian package, installed on this machine and used as installed.
tests/package/test-deb.sh build/test
# The benchmark command once on a small database, so that it keeps working; its figures are not
# looked at here. It runs with the suite's Firebird client configuration, so nothing on this
# machine's port 3050 takes the route.
export FIREBIRD="$PWD/build/test/tests/firebird-client"
scripts/create-sample-db.sh build/test/bench-smoke/amostra.fb 2>/dev/null
RUNS=1 BUILD=build/test bench/run.sh build/test/bench-smoke/amostra.fb >/dev/null
unset FIREBIRD

# Whole stacks on every allocation: Qt's libraries have no frame pointers, and the leaks Qt makes
# on purpose (tests/lsan.supp) are told from ours by the functions they passed through.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_odr_violation=0:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
run_suite asan # build/asan
# The command's tests under ThreadSanitizer (its options and the libraries' entries:
# tests/tsan.supp).
run_suite tsan # build/tsan
echo "Todos os testes passaram, também com os sanitizadores."
