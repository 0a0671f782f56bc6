#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; installs the
# Debian package and checks it; then runs the whole suite once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests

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
# looked at here.
scripts/create-sample-db.sh build/test/bench-smoke/amostra.fb 2>/dev/null
RUNS=1 BUILD=build/test bench/run.sh build/test/bench-smoke/amostra.fb >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_odr_violation=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
run_suite asan # build/asan
echo "Todos os testes passaram, também com os sanitizadores."
