/* A crowd of sleeping processes, as a busy machine has: COUNT processes holding DESCRIPTORS
   open descriptors each, of the user UID when it is given and this runs as root, until standard
   input ends; then each is ended and waited for. Says "ready" once all hold their descriptors.
   A process of the crowd ends with its parent, however the parent ends.
   Usage: crowd COUNT DESCRIPTORS [UID] */
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: crowd COUNT DESCRIPTORS [UID]\n");
    return 2;
  }
  const long count = strtol(argv[1], NULL, 10);
  const long descriptors = strtol(argv[2], NULL, 10);
  const long uid = argc > 3 ? strtol(argv[3], NULL, 10) : -1;
  pid_t *children = calloc((size_t)count, sizeof *children);
  int ready[2];
  if (children == NULL || pipe(ready) != 0) return 1;
  const pid_t parent = getpid();
  for (long i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child < 0) {
      perror("crowd: fork");
      break;
    }
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      if (uid > 0 && getuid() == 0) {
        const gid_t group = (gid_t)uid;
        if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid((uid_t)uid) != 0) _exit(1);
      }
      for (long j = 0; j < descriptors; ++j) {
        if (open("/dev/null", O_RDONLY) < 0) _exit(1);
      }
      close(ready[0]);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      close(ready[1]);
      for (;;) pause();
    }
    children[i] = child;
  }
  close(ready[1]);
  long held = 0;
  char byte;
  while (held < count && read(ready[0], &byte, 1) == 1) ++held;
  printf("ready %ld\n", held);
  fflush(stdout);
  while (read(0, &byte, 1) > 0) {
  }
  for (long i = 0; i < count; ++i) {
    if (children[i] > 0) kill(children[i], SIGKILL);
  }
  for (long i = 0; i < count; ++i) {
    if (children[i] > 0) waitpid(children[i], NULL, 0);
  }
  return held == count ? 0 : 1;
}
