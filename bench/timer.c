/* Times one run of a program, spawned directly (no shell, no wrapper), for bench/run.sh.
 * Usage: timer DIRECTORY [NAME=VALUE]... -- PROGRAM [ARGUMENT]...
 * The program runs in DIRECTORY with only PATH and the NAME=VALUE pairs in its environment,
 * standard input and output on /dev/null and standard error on the timer's own. Prints the
 * wall-clock microseconds from just before the spawn to just after the wait, the child's peak
 * resident memory in KiB and its exit status, on one line. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: timer DIRECTORY [NAME=VALUE]... -- PROGRAM [ARGUMENT]...\n");
    return 2;
  }
  char *environment[64];
  int count = 0;
  environment[count++] = "PATH=/usr/bin:/bin";
  int at = 2;
  for (; at < argc && strcmp(argv[at], "--") != 0; ++at) {
    if (count < 62) environment[count++] = argv[at];
  }
  environment[count] = NULL;
  if (at + 1 >= argc) return 2;
  char **command = argv + at + 1;

  if (chdir(argv[1]) != 0) {
    perror(argv[1]);
    return 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child;
  int failed = posix_spawn(&child, command[0], &actions, NULL, command, environment);
  if (failed != 0) {
    fprintf(stderr, "timer: %s: %s\n", command[0], strerror(failed));
    return 1;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    perror("wait4");
    return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  long long micro = (long long)(end.tv_sec - start.tv_sec) * 1000000 +
                    (end.tv_nsec - start.tv_nsec) / 1000;
  printf("%lld %ld %d\n", micro, usage.ru_maxrss,
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
