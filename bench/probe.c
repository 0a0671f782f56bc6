/* Preloaded (LD_PRELOAD) by bench/run.sh into the programs it measures, and through their
 * environment into the worker processes they start, so that a path is measured whole whether its
 * database work runs in the program or in a worker:
 *   BENCH_PICOS=FILE     every process appends its peak memory (KiB) to FILE as it exits;
 *   BENCH_PARTIDA=1      the process ends (status 0) the moment it loads the driver plugin: the
 *                        window is up and its first connection begins (the window's start time);
 * With none of them set, nothing changes. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

__attribute__((destructor)) static void ReportPeak(void) {
    const char* path = getenv("BENCH_PICOS");
    if (!path || !*path)
        return;
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return;
    FILE* file = fopen(path, "a");
    if (!file)
        return;
    fprintf(file, "%ld\n", usage.ru_maxrss);
    fclose(file);
}

void* dlopen(const char* name, int flags) {
    static void* (*next)(const char*, int);
    if (name && strstr(name, "libdbexpint") && getenv("BENCH_PARTIDA"))
        _exit(0);
    if (!next) {
        /* POSIX's way from dlsym's object pointer to a function pointer. */
        void* found = dlsym(RTLD_NEXT, "dlopen");
        memcpy(&next, &found, sizeof next);
    }
    return next(name, flags);
}
