#pragma once
// The model run by a companion program as child processes, one or many side by side: started
// with an argument vector (never through a shell), waited for, a stop passed on to them, and the
// processors shared out among the runs that go at once.
#include <signal.h>
#include <spawn.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvtool {

// The model program: `kestravon` beside this program, else the one on PATH.
std::string modelProgram();

// The processors this program may use (its CPU affinity).
int usableProcessors();

// The model's --threads for `count` runs made `at` at a time: the usable processors shared out
// among the runs that go at once (a run of its own gets them all); none when KESTRAVON_THREADS
// says how many.
std::vector<std::string> threadArguments(size_t at, size_t count);

// Where a model run reads its deck and writes its report and its standard error.
struct ModelFiles {
  std::string in, out, err;
};

// The models a program runs, started and waited for: while a ModelRuns lives, SIGINT, SIGTERM
// and SIGHUP wait, blocked, in this program, and one that arrives is passed on to every model
// still running (a signal from the terminal reached them already, in the same process group), so
// that no model goes on alone to replace results after the user stopped it. The models start
// with no signal blocked.
class ModelRuns {
 public:
  ModelRuns();
  ~ModelRuns();
  ModelRuns(const ModelRuns&) = delete;
  ModelRuns& operator=(const ModelRuns&) = delete;

  // Starts `program` (a name without a slash is looked for on PATH) with `args` and the file
  // actions, which it destroys; throws when it cannot.
  pid_t start(const std::string& program, const std::vector<std::string>& args,
              posix_spawn_file_actions_t& actions);
  // The same with its standard input read from files.in and its standard output and error
  // written to files.out and files.err (made anew).
  pid_t start(const std::string& program, const std::vector<std::string>& args,
              const ModelFiles& files);
  // Waits until one of the models started and not yet waited for ends: its process id and exit
  // status (128 plus the signal for a model that was killed).
  std::pair<pid_t, int> wait();
  // The stop passed on to the models, 0 while there was none.
  int stopped() const { return stopped_; }

 private:
  sigset_t stops_, before_;
  std::vector<pid_t> running_;
  int stopped_ = 0;
};

// What a pool of runs came to: the stop passed on to them (0 when there was none) and how many
// started; after a stop the runs from `started` on never do.
struct PoolEnd {
  int stopped = 0;
  size_t started = 0;
};

// Runs `count` models, `at` at a time: start(runs, i) starts the i-th through `runs`, ended(i,
// status) takes its exit status once it has ended. After a stop no run starts; every run that
// did is waited for.
PoolEnd runPool(size_t count, size_t at, const std::function<pid_t(ModelRuns&, size_t)>& start,
                const std::function<void(size_t, int)>& ended);

}  // namespace kvtool
