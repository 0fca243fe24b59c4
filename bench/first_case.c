/* A compile command that notes when it started: the monotonic clock, in
 * nanoseconds, written to the file it is given, then a failure, so that the
 * run it is the first case of ends there. bench/startup.py reads it as the
 * moment kelorun reached its first case. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <time.h>

int main(int argc, char **argv)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (argc < 2)
        return 2;
    FILE *file = fopen(argv[1], "w");
    if (file == NULL)
        return 2;
    fprintf(file, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    return fclose(file) == 0 ? 1 : 2;
}
