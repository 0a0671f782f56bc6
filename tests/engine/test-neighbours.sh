#!/usr/bin/env bash
# Two ordinary users of one machine: a victim whose Tarvelo.ini holds the stores' password, and
# an attacker. The attacker listens on the port the victim's client configuration names (silent,
# or relaying to Firebird's own server run as the attacker with the legacy login) and takes the
# victim's engine folder in /tmp first. The victim lists every store all the same, through the
# embedded engine, and nothing at all reaches the attacker's listener. Odd configuration names
# end in a warning, never in a crash. Even the machine's own server never gets the legacy login.
#   test-neighbours.sh BUILD_BIN SOURCE_DIR
set -euo pipefail
bin="$(realpath "$1")"
source_dir="$(realpath "$2")"
victim=tarvelo-vitima
attacker=tarvelo-atacante
password='Vict1m-Pw'

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: run as root to create the users $victim and $attacker"
    exit 77
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

created=()
work=""
legacy_pid=""
cleanup() {
    set +e
    [[ -n "$legacy_pid" ]] && kill -KILL "$legacy_pid" 2>/dev/null
    for user in "${created[@]}"; do
        pkill -KILL -u "$user"
        while pgrep -u "$user" >/dev/null; do sleep 0.1; done
        rm -rf "/tmp/tarvelo-firebird-$(id -u "$user")"*
        userdel "$user"
    done
    [[ -n "$work" ]] && rm -rf "$work"
}
trap cleanup EXIT

for user in "$victim" "$attacker"; do
    if ! id "$user" >/dev/null 2>&1; then
        useradd --no-create-home --shell /usr/sbin/nologin "$user"
        created+=("$user")
    fi
    rm -rf "/tmp/tarvelo-firebird-$(id -u "$user")"*
done
victim_uid="$(id -u "$victim")"

# Everything the users run is copied where both may read it: the checkout may sit in a folder
# only root can enter.
work="$(mktemp -d)"
chmod 0755 "$work"
mkdir "$work/bin"
cp "$bin/tarvelo-listar" "$bin/libdbexpint.so" "$bin/tarvelo-fbworker" "$work/bin/"
cp "$source_dir/tests/engine/neighbour_listener.py" "$work/bin/"
chmod -R a+rX "$work/bin"
home="$work/vitima"
lair="$work/atacante"
mkdir -m 0700 "$home" "$lair"
chown "$victim:" "$home"
chown "$attacker:" "$lair"

# The victim's store, password and client configuration, which names a port nobody uses yet.
store="$home/loja.fb"
"$source_dir/scripts/create-sample-db.sh" "$store" 2>/dev/null
chown "$victim:" "$store"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
relay_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$home/config/Tarvelo" "$home/firebird"
printf '[Login]\nPassword=%s\n' "$password" >"$home/config/Tarvelo/Tarvelo.ini"
printf 'RemoteServicePort = %s\n' "$port" >"$home/firebird/firebird.conf"
chown -R "$victim:" "$home"

sanitizers=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
    [[ -n "${!name:-}" ]] && sanitizers+=("$name=${!name}")
done
# With in_folder set, the command starts in that folder.
as() {
    local user="$1" user_home="$2"
    shift 2
    "${alone[@]}" runuser -u "$user" -- env -i ${in_folder:+--chdir="$in_folder"} \
        PATH=/usr/bin:/bin HOME="$user_home" LC_ALL=C.UTF-8 "${sanitizers[@]}" "$@"
}
# The victim's listing of a store: its status, output and errors in $work/listar.*. With
# alone=(unshare --net), in a network of its own where nothing listens anywhere.
alone=()
victim_lists() {
    local status=0
    as "$victim" "$home" XDG_CONFIG_HOME="$home/config" \
        FIREBIRD="${firebird:-$home/firebird}" \
        TMPDIR="$home" "$work/bin/tarvelo-listar" --formato csv "$@" \
        >"$work/listar.out" 2>"$work/listar.err" || status=$?
    echo "$status" >"$work/listar.status"
}
expected=$'CodEmpresa,Maquina,PDV,Data\r
01,0001,0001,2026-12-14\r
01,0002,0002,2026-12-14\r
01,0003,0003,2025-06-30\r
01,0004,0002,2026-12-13\r
02,0001,0001,2026-12-12\r
02,0002,0002,2026-12-14\r
03,0001,0001,2026-10-01\r
03,0002,0005,1899-12-30\r'
listed_fine() { # what: the victim's listing gave every row and said nothing
    [[ "$(cat "$work/listar.status")" == 0 && "$(cat "$work/listar.out")" == "$expected" ]] ||
        fail "$1: status $(cat "$work/listar.status"), $(cat "$work/listar.out" "$work/listar.err")"
}

wait_for_file() {
    local file="$1" pid="$2"
    until [[ -e "$file" ]]; do
        kill -0 "$pid" 2>/dev/null || fail "the process that should make $file ended"
        sleep 0.05
    done
}

# legacy_server_folder FOLDER PORT [SETTING...]: a Firebird server's own folder, answering on
# 127.0.0.1:PORT with the legacy login only.
legacy_server_folder() {
    local folder="$1" server_port="$2"
    shift 2
    mkdir -p "$folder/lock" "$folder/tmp"
    ln -s /usr/lib/x86_64-linux-gnu/firebird/3.0/intl "$folder/intl"
    printf '%s\n' "RemoteServicePort = $server_port" "RemoteBindAddress = 127.0.0.1" \
        "SecurityDatabase = $folder/security3.fdb" "ServerMode = Super" \
        "AuthServer = Legacy_Auth" "WireCrypt = Disabled" "$@" >"$folder/firebird.conf"
}

# wait_listening PORT PID LOG: until 127.0.0.1:PORT listens; fails if PID ends first.
wait_listening() {
    until grep -q "0100007F:$(printf '%04X' "$1") 00000000:0000 0A" /proc/net/tcp; do
        kill -0 "$2" 2>/dev/null || fail "the server did not start: $(cat "$3")"
        sleep 0.05
    done
}

stop_listener() {
    pkill -KILL -u "$attacker" -f neighbour_listener.py || true
    wait "$listener" 2>/dev/null || true
}

# 1. A silent listener of the attacker's on both loopback addresses: never contacted.
log="$lair/silent.log"
as "$attacker" "$lair" python3 "$work/bin/neighbour_listener.py" --port "$port" --log "$log" \
    --ready "$lair/silent.ready" &
listener=$!
wait_for_file "$lair/silent.ready" "$listener"
victim_lists "$store"
listed_fine "beside a silent listener"
[[ ! -s "$log" ]] || fail "the attacker's silent listener was reached: $(cat "$log")"
stop_listener

# 2. Firebird's own server, run as the attacker and asking for the legacy login, behind a
# listener that records what passes.
server="$lair/servidor"
legacy_server_folder "$server" "$relay_port"
chown -R "$attacker:" "$server"
attacker_firebird=(FIREBIRD="$server" FIREBIRD_LOCK="$server/lock" FIREBIRD_TMP="$server/tmp")
as "$attacker" "$lair" "${attacker_firebird[@]}" isql-fb -q \
    <<<"CREATE DATABASE '$server/security3.fdb';" >/dev/null 2>&1 ||
    fail "the attacker's security database"
as "$attacker" "$lair" "${attacker_firebird[@]}" /usr/sbin/firebird >"$lair/server.out" 2>&1 &
server_pid=$!
wait_listening "$relay_port" "$server_pid" "$lair/server.out"
log="$lair/relay.log"
as "$attacker" "$lair" python3 "$work/bin/neighbour_listener.py" --port "$port" --log "$log" \
    --ready "$lair/relay.ready" --relay "$relay_port" &
listener=$!
wait_for_file "$lair/relay.ready" "$listener"
# The relay reaches a real server: a client that goes there is answered by Firebird.
answer="$(isql-fb -q -user SYSDBA -password "$password" "127.0.0.1/$port:/nenhum.fb" 2>&1 </dev/null)" || true
[[ ("$answer" == *"Your user name and password are not defined"* ||
    "$answer" == *"Error occurred during login"*) && -s "$log" ]] ||
    fail "the attacker's server does not answer through the relay: $answer"
: >"$log"
victim_lists "$store"
listed_fine "beside the attacker's Firebird server"
[[ ! -s "$log" ]] || fail "the attacker's server was reached: $(cat "$log")"
stop_listener

# 3. The victim's engine folder in /tmp, taken by the attacker first in every form: the victim
# lists, a store and a backup of it alike.
backup="$home/loja.fbk"
gbak -b "$store" "$backup" && chown "$victim:" "$backup"
taken="/tmp/tarvelo-firebird-$victim_uid"
for form in "a folder of the attacker's" "a folder open to all" "a link to the attacker's folder" \
    "a file"; do
    rm -rf "$taken" "$lair/target"
    case "$form" in
    "a folder of the attacker's") as "$attacker" "$lair" mkdir -m 0700 "$taken" ;;
    "a folder open to all") as "$attacker" "$lair" mkdir -m 0777 "$taken" ;;
    "a link to the attacker's folder")
        as "$attacker" "$lair" mkdir -m 0777 "$lair/target"
        as "$attacker" "$lair" ln -s "$lair/target" "$taken"
        ;;
    "a file") as "$attacker" "$lair" touch "$taken" ;;
    esac
    for database in "$store" "$backup"; do
        victim_lists "$database"
        listed_fine "$form at $taken, $(basename "$database")"
    done
    [[ -z "$(ls -A "$lair/target" 2>/dev/null)" ]] || fail "$form: the victim wrote in the attacker's folder"
done
rm -rf "$taken"

# 4. A client configuration whose name the engine's configuration cannot carry: left out, said.
odd="$home/odd/\$(x)"
mkdir -p "$odd"
printf 'RemoteServicePort = %s\n' "$port" >"$odd/firebird.conf"
chown -R "$victim:" "$home/odd"
# The port falls back to Firebird's own, on which this machine may run anything: nothing listens
# in a network of the listing's own.
alone=(unshare --net)
firebird="$odd" victim_lists "$store"
alone=()
listed_fine "with FIREBIRD=$odd"
grep -q "Aviso: a configuração do Firebird $odd/firebird.conf não foi lida" "$work/listar.err" ||
    fail "no warning for FIREBIRD=$odd: $(cat "$work/listar.err")"

# 5. A server of root's, so one the victim trusts, that asks for the legacy login only, which
# it would accept with the victim's password: the victim's listing never offers it.
legacy="$work/legado"
legacy_server_folder "$legacy" "$port" "UserManager = Legacy_UserManager"
cp /var/lib/firebird/3.0/system/security3.fdb "$legacy/" ||
    fail "no security database of Firebird's to start from"
legacy_firebird=(FIREBIRD="$legacy" FIREBIRD_LOCK="$legacy/lock" FIREBIRD_TMP="$legacy/tmp")
env "${legacy_firebird[@]}" isql-fb -q -user SYSDBA "$legacy/security3.fdb" >/dev/null 2>&1 \
    <<<"CREATE OR ALTER USER SYSDBA PASSWORD '$password' USING PLUGIN Legacy_UserManager; COMMIT;" ||
    fail "the legacy login could not be set up"
env "${legacy_firebird[@]}" /usr/sbin/firebird >"$work/legacy.out" 2>&1 &
legacy_pid=$!
wait_listening "$port" "$legacy_pid" "$work/legacy.out"
# Firebird's own client offers the legacy login, and gets in with the victim's password.
answer="$(isql-fb -q -user SYSDBA -password "$password" "127.0.0.1/$port:$store" 2>&1 \
    <<<"SELECT 'dentro' FROM RDB\$DATABASE;")" || true
[[ "$answer" == *dentro* ]] || fail "the legacy server does not take the password: $answer"
victim_lists "$store"
kill -KILL "$legacy_pid"
wait "$legacy_pid" 2>/dev/null || true
[[ "$(cat "$work/listar.status")" == 2 ]] ||
    fail "the legacy login was offered: status $(cat "$work/listar.status"), $(cat "$work/listar.out")"
grep -q "recusou o login seguro (Srp) do Tarvelo" "$work/listar.err" ||
    fail "beside the legacy server: $(cat "$work/listar.err")"

# 6. A listener of root's, so one the victim trusts, that takes the connection and never
# answers: after a while without progress the listing ends, blaming that server, not the file.
root_listener=(python3 "$work/bin/neighbour_listener.py" --port "$port" --log "$work/root.log"
    --ready "$work/root.ready")
"${root_listener[@]}" &
listener=$!
wait_for_file "$work/root.ready" "$listener"
victim_lists "$store"
kill -KILL "$listener"
wait "$listener" 2>/dev/null || true
[[ "$(cat "$work/listar.status")" == 2 && -s "$work/root.log" ]] ||
    fail "beside a silent server: status $(cat "$work/listar.status"), $(cat "$work/listar.err")"
grep -q "O servidor Firebird desta máquina não respondeu" "$work/listar.err" ||
    fail "beside a silent server: $(cat "$work/listar.err")"
! grep -q "danificado" "$work/listar.err" || fail "a silent server blamed on the file"

# 7. A folder open to all, where the attacker left a file under the name of every library the
# listing loads, its worker, the Firebird client and gbak included: the victim lists a store and
# a backup from there all the same, since none of them is looked for in the current folder.
shared="$work/comum"
mkdir -m 1777 "$shared"
libraries="$(ldd "$work/bin/tarvelo-listar" "$work/bin/tarvelo-fbworker" "$work/bin/libdbexpint.so" \
    /usr/lib/x86_64-linux-gnu/libfbclient.so.2 "$(command -v gbak)" | awk '$2 == "=>" { print $1 }' | sort -u)"
[[ "$libraries" == *libQt6Core.so.6* ]] || fail "no libraries found to plant: $libraries"
for library in $libraries libfbclient.so.2 libdbexpint.so; do
    as "$attacker" "$lair" tee "$shared/$library" <<<"not a library" >/dev/null
done
for database in "$store" "$backup"; do
    in_folder="$shared" victim_lists "$database"
    listed_fine "$(basename "$database") in a folder where $attacker planted libraries"
done

echo "ok: nothing reached $attacker's listeners; $victim listed beside a taken engine folder"
