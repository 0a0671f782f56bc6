#!/usr/bin/env bash
# Creates a small store database with a few fiscal receipts: create-sample-db.sh PATH
set -euo pipefail
path="$1"
mkdir -p "$(dirname "$path")"
rm -f "$path"

# The embedded engine runs with a Firebird root of its own, as Tarvelo's does: any user can
# create the file whoever made Firebird's shared lock folder (/tmp/firebird), and ServerMode
# Super keeps the new file to this engine alone. The first value of a key wins, and the rest of
# the user's client settings follow.
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
mkdir "$root/lock"
client="${FIREBIRD:+$FIREBIRD/firebird.conf}"
client="${client:-/etc/firebird/3.0/firebird.conf}"
{
    echo "ServerMode = Super"
    if [[ -r "$client" && "$client" == /* && "$client" != *[$'\n#"']* ]]; then
        echo "include $client"
    fi
} >"$root/firebird.conf"

FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" isql-fb -q <<SQL >/dev/null
SET SQL DIALECT 1;
SET BAIL ON;
CREATE DATABASE '${path//\'/\'\'}' DEFAULT CHARACTER SET NONE;
CREATE TABLE Encerra (
    CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE);
INSERT INTO Encerra VALUES ('01', '0001', '0001', '2026-11-28 09:12');
INSERT INTO Encerra VALUES ('01', '0001', '0001', '2026-12-14 18:40');
INSERT INTO Encerra VALUES ('01', '0002', '0002', '2026-12-14 19:05');
INSERT INTO Encerra VALUES ('01', '0003', '0003', '2025-06-30 12:00');
INSERT INTO Encerra VALUES ('01', '0002', '0004', '2026-12-13 10:30');
INSERT INTO Encerra VALUES ('02', '0001', '0001', '2026-12-12 08:00');
INSERT INTO Encerra VALUES ('02', '0002', '0002', '2026-12-14 20:15');
INSERT INTO Encerra VALUES ('03', '0001', '0001', '2026-10-01 14:45');
INSERT INTO Encerra VALUES ('03', '0005', '0002', NULL);
COMMIT;
SQL
