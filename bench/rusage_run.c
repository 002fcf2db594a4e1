/* Runs a command in a process of its own and writes down what it used.
 *
 *   zundel-bench-rusage REPORT COMMAND [ARGUMENT]...
 *
 * Waits for COMMAND, writes "<user µs> <system µs> <peak resident KiB>\n" to
 * the file REPORT (its usage and that of the children it waited for), and
 * exits with COMMAND's exit status (128 + the signal's number when a signal
 * ended it; 127 when it cannot be started).
 *
 * Why the runner needs it: a process's peak resident memory is a high-water
 * mark that exec keeps, and a process forked (or vforked) from the Python
 * runner starts with the runner's: every command started from it directly
 * showed at least the interpreter's 16 to 20 MiB. A child forked from this
 * small program starts with this program's few hundred KiB instead.
 * Written in C so that its own image stays that small. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: zundel-bench-rusage REPORT COMMAND [ARGUMENT]...\n", stderr);
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        perror("zundel-bench-rusage: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        fprintf(stderr, "zundel-bench-rusage: cannot start %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("zundel-bench-rusage: wait4");
            return 2;
        }
    }
    FILE* report = fopen(argv[1], "w");
    if (report == NULL) {
        perror("zundel-bench-rusage: the report");
        return 2;
    }
    fprintf(report, "%lld %lld %ld\n", (long long)usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec,
            (long long)usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec, usage.ru_maxrss);
    if (fclose(report) != 0) {
        perror("zundel-bench-rusage: the report");
        return 2;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
