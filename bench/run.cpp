// Runs one program the way a user runs the model and measures it:
//
//     kvbench_run DECK REPORT PROGRAM [ARG...]
//
// starts PROGRAM with DECK on standard input and REPORT as standard output and prints one line
// "wall_ns N cpu_ns C maxrss_kib M status S". The peak resident memory comes from wait4 on the
// child. This launcher is small on purpose: the kernel carries the peak of the process image before
// exec over into the child's figure, so a large launcher (a script interpreter) would hide the
// program's own peak under its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: kvbench_run DECK REPORT PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) {
    std::fprintf(stderr, "kvbench_run: cannot open %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("kvbench_run: fork");
    return 2;
  }
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::close(in);
    ::close(out);
    ::execv(argv[3], argv + 3);
    std::perror("kvbench_run: exec");
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) {
    std::perror("kvbench_run: wait4");
    return 2;
  }
  const auto t1 = std::chrono::steady_clock::now();
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const long long cpu =
      (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000LL +
      (static_cast<long long>(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000LL;
  std::printf("wall_ns %lld cpu_ns %lld maxrss_kib %ld status %d\n", ns, cpu, usage.ru_maxrss,
              code);
  return 0;
}
