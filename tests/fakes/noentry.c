/* A driver plugin built without the entry the connection asks for. */
int getSQLDriverSOMETHINGELSE(void) {
    return 1;
}
