/* measure-run PROGRAM ARG...: runs PROGRAM with the standard streams it is given and prints
 * on standard error, once it has ended, "user_us system_us peak_rss_kb exit_status".
 *
 * The kernel counts a child's peak resident size from before its exec, so a child started
 * straight from a large process (a script's interpreter) reports that process's size. This
 * launcher is small, and the child it starts reports its own. */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: measure-run PROGRAM [ARG...]\n");
    return 2;
  }
  pid_t pid;
  if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
    perror("measure-run: posix_spawn");
    return 127;
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("measure-run: wait4");
    return 127;
  }
  const long long user = usage.ru_utime.tv_sec * 1000000LL + usage.ru_utime.tv_usec;
  const long long system = usage.ru_stime.tv_sec * 1000000LL + usage.ru_stime.tv_usec;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fprintf(stderr, "%lld %lld %ld %d\n", user, system, usage.ru_maxrss, code);
  return 0;
}
