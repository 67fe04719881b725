#pragma once
// --run: the model on the deck just written, with the files of [met] and [outputs]. The program
// is started with an argument vector (never through a shell), the deck on its standard input and
// its report on ours.
#include <signal.h>
#include <spawn.h>

#include <string>
#include <utility>
#include <vector>

#include "DeckCards.h"
#include "Description.h"

namespace kvdeck {

// The model's command-line arguments for the run of `d`: each unit file the run uses, by name
// (--met FILE, --hourly FILE, ...). Throws when the run needs a file the description does not
// name, or when the description names one the run does not use.
std::vector<std::string> modelArguments(const DeckCards& d, const RunFiles& files);

// The model program: `kestravon` beside this program, else the one on PATH.
std::string modelProgram();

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

// Runs `program` with `args`, `deck` on its standard input; returns its exit status (128 plus
// the signal for a run that was killed).
int runModel(const std::string& program, const std::vector<std::string>& args,
             const std::string& deck);

}  // namespace kvdeck
