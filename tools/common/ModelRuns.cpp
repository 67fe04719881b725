#include "common/ModelRuns.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <thread>

#include "common/Tool.h"

extern char** environ;

namespace kvtool {

std::string modelProgram() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / "kestravon";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "kestravon";
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<std::string> threadArguments(size_t at, size_t count) {
  if (std::getenv("KESTRAVON_THREADS") != nullptr) return {};
  const size_t together = std::max<size_t>(1, std::min(at, count));
  const size_t threads = std::max<size_t>(1, static_cast<size_t>(usableProcessors()) / together);
  return {"--threads", std::to_string(threads)};
}

ModelRuns::ModelRuns() {
  sigemptyset(&stops_);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&stops_, sig);
  sigprocmask(SIG_BLOCK, &stops_, &before_);
}

ModelRuns::~ModelRuns() {
  sigprocmask(SIG_SETMASK, &before_, nullptr);
}

pid_t ModelRuns::start(const std::string& program, const std::vector<std::string>& args,
                       posix_spawn_file_actions_t& actions) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  std::fflush(stdout);
  pid_t pid = 0;
  // A name without a slash is looked for on PATH; one with a slash is taken as it is.
  const int e = program.find('/') == std::string::npos
                    ? posix_spawnp(&pid, program.c_str(), &actions, &attr, cargv.data(), environ)
                    : posix_spawn(&pid, program.c_str(), &actions, &attr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (e != 0) throw ToolError{"cannot start " + program + ": " + std::strerror(e)};
  running_.push_back(pid);
  return pid;
}

pid_t ModelRuns::start(const std::string& program, const std::vector<std::string>& args,
                       const ModelFiles& files) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, files.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, files.out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, files.err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  return start(program, args, actions);
}

std::pair<pid_t, int> ModelRuns::wait() {
  for (;;) {
    for (size_t i = 0; i < running_.size(); ++i) {
      int status = 0;
      const pid_t done = ::waitpid(running_[i], &status, WNOHANG);
      if (done < 0 && errno != EINTR) {
        throw ToolError{"lost the model run: " + std::string(std::strerror(errno))};
      }
      if (done != running_[i]) continue;
      running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
      if (WIFEXITED(status)) return {done, WEXITSTATUS(status)};
      return {done, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1};
    }
    siginfo_t info;
    if (sigwaitinfo(&stops_, &info) < 0 || info.si_signo == SIGCHLD) continue;
    stopped_ = info.si_signo;
    // A signal from the terminal (SI_KERNEL) reached the models, in the same process group, too.
    if (info.si_code == SI_KERNEL) continue;
    for (pid_t pid : running_) ::kill(pid, info.si_signo);
  }
}

PoolEnd runPool(size_t count, size_t at, const std::function<pid_t(ModelRuns&, size_t)>& start,
                const std::function<void(size_t, int)>& ended) {
  ModelRuns runs;
  std::map<pid_t, size_t> running;
  size_t next = 0;
  // A run that cannot start starts no other; those going are waited for before it is told.
  std::exception_ptr fault;
  for (;;) {
    // After a stop no run starts.
    while (!fault && next < count && running.size() < std::max<size_t>(at, 1) &&
           runs.stopped() == 0) {
      try {
        running[start(runs, next)] = next;
        ++next;
      } catch (...) {
        fault = std::current_exception();
      }
    }
    if (running.empty()) break;
    const auto [pid, status] = runs.wait();
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    const size_t i = it->second;
    running.erase(it);
    ended(i, status);
  }
  if (fault) std::rethrow_exception(fault);
  return {runs.stopped(), next};
}

}  // namespace kvtool
