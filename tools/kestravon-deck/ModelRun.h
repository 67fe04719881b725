#pragma once
// --run: the model on the deck just written, with the files of [met] and [outputs]. The program
// is started with an argument vector (never through a shell), the deck on its standard input and
// its report on ours.
#include <string>
#include <vector>

#include "DeckCards.h"
#include "Description.h"

namespace kvdeck {

// The model's command-line arguments for the run of `d`: each unit file the run uses, by name
// (--met FILE, --hourly FILE, ...). Throws when the run needs a file the description does not
// name, or when the description names one the run does not use.
std::vector<std::string> modelArguments(const DeckCards& d, const RunFiles& files);

// Runs `program` (kvtool::modelProgram) with `args`, `deck` on its standard input; returns its exit
// status (128 plus the signal for a run that was killed).
int runModel(const std::string& program, const std::vector<std::string>& args,
             const std::string& deck);

}  // namespace kvdeck
