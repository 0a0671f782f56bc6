#!/usr/bin/env bash
# Installs what is missing, builds, makes a sample store database once, and starts Tarvelo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

sample="${XDG_DATA_HOME:-$HOME/.local/share}/Tarvelo/amostra.fb"
if [[ ! -f "$sample" ]]; then
    scripts/create-sample-db.sh "$sample"
fi
echo "Banco de exemplo: $sample (escolha-o pelo botão da pasta)"
exec build/release/bin/tarvelo
