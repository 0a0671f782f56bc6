#!/usr/bin/env bash
# Installs the Debian packages Tarvelo needs, only those that are missing.
#   install-deps.sh           to build and run the program
#   install-deps.sh --tests   also what the tests need
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
    fonts-dejavu-extra qt6-translations-l10n  # the window's narrow face; Qt's dialogs in Portuguese
    libqt6svg6                                # draws the program's icon (an SVG)
)
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(xvfb xauth xdotool x11-utils icewm imagemagick desktop-file-utils
               firebird3.0-server valgrind clang-format shellcheck xclip xdg-utils libglib2.0-bin
               dpkg-dev file time    # the .deb's dependencies; bench/run.sh's peak memory
               python3)              # a neighbour's listener in the tests
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
echo "Instalando: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
# Through env: sudo drops the caller's environment.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
