/* A client library with none of the isc_* functions. */
int fake_fbclient_version(void) {
    return 0;
}
