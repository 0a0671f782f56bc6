#!/usr/bin/env bash
# Tarvelo for a desktop user who is neither root nor in group firebird, with Firebird's shared
# lock folder /tmp/firebird as a server or root leaves it (firebird:firebird 0770): the sample
# store script, tarvelo-listar and the window all work, through the engine's own root.
#   test-any-user.sh BUILD_BIN SOURCE_DIR
# The user's programs and files lie outside the checkout, which other users may not be able to
# enter; the user reads the Firebird client configuration the suite gives (FIREBIRD).
set -euo pipefail
bin="$(realpath "$1")"
source_dir="$(realpath "$2")"
# Another name when two checkouts run their suites side by side.
user="${TARVELO_TEST_USER:-tarvelo-teste}"

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: run as root to create the user $user and set /tmp/firebird up"
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

created_user=""
lock_state=""
top=""
cleanup() {
    set +e
    [[ -n "$top" ]] && rm -rf "$top"
    if [[ -n "$lock_state" ]]; then
        # As it was: owner, group and mode, or absent (then removed only if left empty).
        if [[ "$lock_state" == absent ]]; then
            rmdir /tmp/firebird 2>/dev/null
        else
            read -r owner mode <<<"$lock_state"
            chown "$owner" /tmp/firebird && chmod "$mode" /tmp/firebird
        fi
    fi
    if [[ -n "$created_user" ]]; then
        rm -rf "/tmp/tarvelo-firebird-$created_user"
        userdel "$user"
    fi
}
trap cleanup EXIT

if ! id "$user" >/dev/null 2>&1; then
    useradd --no-create-home --shell /usr/sbin/nologin "$user"
    created_user="$(id -u "$user")"
fi
id -nG "$user" | grep -qw firebird && fail "$user is in group firebird"

if [[ -d /tmp/firebird ]]; then
    lock_state="$(stat -c '%U:%G %a' /tmp/firebird)"
else
    lock_state=absent
    mkdir /tmp/firebird
fi
chown firebird:firebird /tmp/firebird
chmod 0770 /tmp/firebird

# The checkout and the build folder may lie in a home folder other users cannot enter (0700 on
# Debian 12): the user runs the same programs, copied into a folder of root's that anyone may
# enter, in /tmp whatever TMPDIR says. The user's own files go in a folder of the user's there.
top="$(mktemp -d -p /tmp)"
chmod 0755 "$top"
programs="$top/programs"
mkdir "$programs"
cp "$bin/tarvelo-listar" "$bin/tarvelo-fbworker" "$bin/libdbexpint.so" "$bin/window_as_user" \
    "$source_dir/scripts/create-sample-db.sh" "$programs/"
chmod -R a+rX "$programs"
# The Firebird client configuration the test runs with, if any, goes along.
client=()
if [[ -n "${FIREBIRD:-}" ]]; then
    mkdir -m 0755 "$top/firebird"
    cp "$FIREBIRD/firebird.conf" "$top/firebird/"
    if [[ -e "$FIREBIRD/intl" ]]; then
        ln -s "$(realpath "$FIREBIRD/intl")" "$top/firebird/intl"
    fi
    chmod a+r "$top/firebird/firebird.conf"
    client=(FIREBIRD="$top/firebird")
fi
work="$top/home"
mkdir -m 0700 "$work"
chown "$user:" "$work"
cd "$work"
# A clean environment, but the sanitizers' settings of a sanitizer build.
sanitizers=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    [[ -n "${!name:-}" ]] && sanitizers+=("$name=${!name}")
done
as_user() {
    runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$work" XDG_CONFIG_HOME="$work/config" \
        LC_ALL=C.UTF-8 "${client[@]}" "${sanitizers[@]}" "$@"
}

# Firebird's own embedded engine is refused for this user: the situation is the real one.
if out="$(as_user isql-fb -q -z 2>&1 <<<"CREATE DATABASE '$work/probe.fb';")" &&
    [[ "$out" != *"Permission denied"* ]]; then
    fail "isql-fb with Firebird's defaults worked for $user; the test would show nothing: $out"
fi

store="$work/lojas/loja.fb"
as_user "$programs/create-sample-db.sh" "$store" 2>"$work/create.err" ||
    fail "create-sample-db.sh as $user: $(cat "$work/create.err")"
[[ "$(stat -c %U "$store")" == "$user" ]] || fail "the sample store is not $user's"

expected=$'CodEmpresa,Maquina,PDV,Data\r
01,0001,0001,2026-12-14\r
01,0002,0002,2026-12-14\r
01,0003,0003,2025-06-30\r
01,0004,0002,2026-12-13\r
02,0001,0001,2026-12-12\r
02,0002,0002,2026-12-14\r
03,0001,0001,2026-10-01\r
03,0002,0005,1899-12-30\r'
status=0
got="$(as_user "$programs/tarvelo-listar" --formato csv "$store" 2>"$work/listar.err")" || status=$?
[[ $status -eq 0 && "$got" == "$expected" ]] ||
    fail "tarvelo-listar as $user: status $status, $got $(cat "$work/listar.err")"
# A relative path, from the store's folder.
got="$(cd "$work/lojas" && as_user "$programs/tarvelo-listar" --formato csv loja.fb 2>&1)" ||
    fail "tarvelo-listar loja.fb as $user: $got"
[[ "$got" == "$expected" ]] || fail "tarvelo-listar loja.fb as $user: $got"
# A backup of the store, restored for this user through the same engine folders.
backup="$work/lojas/loja.fbk"
# Made by root, as a store's server would make it; Firebird's own gbak is refused to this user.
gbak -b "$store" "$backup" && chown "$user:" "$backup"
got="$(as_user TMPDIR="$work" "$programs/tarvelo-listar" --formato csv "$backup" 2>&1)" ||
    fail "tarvelo-listar loja.fbk as $user: $got"
[[ "$got" == "$expected" ]] || fail "tarvelo-listar loja.fbk as $user: $got"
compgen -G "$work/tarvelo-listar-*" >/dev/null && fail "the restored copy was left in $work"

as_user QT_QPA_PLATFORM=offscreen TARVELO_STORE="$store" TARVELO_BACKUP="$backup" TMPDIR="$work" \
    "$programs/window_as_user" >"$work/window.out" 2>&1 ||
    fail "the window as $user: $(cat "$work/window.out")"

echo "ok: $user lists through the engine's own root; /tmp/firebird $(stat -c '%U:%G %a' /tmp/firebird)"
