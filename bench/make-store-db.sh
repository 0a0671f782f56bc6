#!/usr/bin/env bash
# Creates a large store database for the benchmarks, generated inside the database:
#   make-store-db.sh PATH RECEIPTS GROUPS
# Receipts are spread over GROUPS branch/PDV/machine groups (branch = group mod 100), with
# movement dates and times over three years; one group in a thousand has only empty dates.
set -euo pipefail
path="$1"
receipts="$2"
groups="$3"
[[ "$receipts" =~ ^[0-9]+$ && "$groups" =~ ^[1-9][0-9]*$ ]] || {
    echo "uso: make-store-db.sh CAMINHO RECIBOS GRUPOS" >&2
    exit 64
}
mkdir -p "$(dirname "$path")"
rm -f "$path"
isql-fb -q <<SQL >/dev/null
SET SQL DIALECT 1;
SET BAIL ON;
CREATE DATABASE '${path//\'/\'\'}' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;
CREATE TABLE Encerra (
    CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE,
    Valor NUMERIC(15, 2), Cupom INTEGER);
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
    DECLARE i INTEGER = 0;
    DECLARE g INTEGER = 0;
    DECLARE d INTEGER = 0;
    DECLARE rest INTEGER;
BEGIN
    WHILE (i < $receipts) DO
    BEGIN
        rest = g / 100;
        INSERT INTO Encerra (CodEmpresa, PDV, Maquina, Dt_movimento, Valor, Cupom)
        VALUES (LPAD(MOD(:g, 100), 2, '0'),
                LPAD(MOD(:rest * 37 + 1, 10000), 4, '0'),
                LPAD(MOD(:rest, 10000), 4, '0'),
                IIF(MOD(:g, 1000) = 999, NULL,
                    CAST('2023-01-01' AS DATE) + :d + MOD(:i, 86400) / 86400.0),
                MOD(:i, 50000) / 100.0, :i);
        i = i + 1;
        -- Steps of a prime, so consecutive receipts land in scattered groups and days; kept
        -- below the 32-bit limit of dialect 1's integers.
        g = MOD(g + 7919, $groups);
        d = MOD(d + 31, 1096);
    END
END^
SET TERM ;^
COMMIT;
SQL
