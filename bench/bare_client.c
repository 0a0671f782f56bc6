/* The floor of the benchmarks: a bare C client of the Firebird client library that runs the
   listing statement and fetches every row, printing nothing.
     bench_bare_client BANCO */
#include <ibase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kStatement[] = "Select Encerra.CodEmpresa, Encerra.PDV, Encerra.Maquina,\r\n"
                                 "  Max(Encerra.Dt_movimento) as data From Encerra\r\n"
                                 "  Group By 1,2,3 Order By CodEmpresa, Maquina, data\r\n";

/* Returns 1 so that main can print the status vector and exit in one statement. */
static int Fail(const ISC_STATUS* status) {
    isc_print_status(status);
    return 1;
}

int main(int argc, char* argv[]) {
    if (argc != 2) {
        fprintf(stderr, "uso: bench_bare_client BANCO\n");
        return 64;
    }
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    /* Each item is a tag, a length byte and that many characters without a terminator: the 6
       counts the user name, and sizeof gives 9 bytes in all. */
    char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    if (isc_attach_database(status, 0, argv[1], &db, sizeof dpb, dpb))
        return Fail(status);
    char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                  isc_tpb_wait};
    if (isc_start_transaction(status, &tr, 1, &db, (unsigned short)sizeof tpb, tpb))
        return Fail(status);
    /* Room for the statement's four columns, declared in sqln before the prepare, which then
       describes them all without a second call. */
    XSQLDA* sqlda = calloc(1, XSQLDA_LENGTH(4));
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = 4;
    /* A zero length means the text ends at its null; || stops at the first failure, keeping its
       status. */
    if (isc_dsql_allocate_statement(status, &db, &stmt) ||
        isc_dsql_prepare(status, &tr, &stmt, 0, kStatement, 1, sqlda))
        return Fail(status);
    char buffers[4][64];
    short nulls[4];
    for (int i = 0; i < sqlda->sqld && i < 4; ++i) {
        sqlda->sqlvar[i].sqldata = buffers[i];
        sqlda->sqlvar[i].sqlind = &nulls[i];
        /* The low bit marks the column nullable, so a NULL is reported through sqlind. */
        sqlda->sqlvar[i].sqltype |= 1;
    }
    if (isc_dsql_execute(status, &tr, &stmt, 1, NULL))
        return Fail(status);
    long rows = 0;
    ISC_STATUS fetched;
    /* Every row overwrites the same buffers; 0 is a row, 100 the end, anything else an error. */
    while ((fetched = isc_dsql_fetch(status, &stmt, 1, sqlda)) == 0)
        ++rows;
    if (fetched != 100)
        return Fail(status);
    /* Innermost first: a database can't be detached while its transaction is active. */
    isc_dsql_free_statement(status, &stmt, DSQL_drop);
    isc_commit_transaction(status, &tr);
    isc_detach_database(status, &db);
    free(sqlda);
    return rows > 0 ? 0 : 1;
}
