#pragma once
// Everything a run knows, in three parts: the deck as read (Deck), the state that changes as the
// run goes (RunState) and the run's files (RunIo). One instance, built by runProgram; an
// operation takes the parts it needs (a Run is each of them), so that what takes only the Deck
// and the RunState cannot print or read a file.
#include <cstdio>

#include "run/Deck.h"
#include "run/RunIo.h"
#include "run/RunState.h"

namespace kv {

struct Run : Deck, RunState, RunIo {
  explicit Run(std::FILE* in = stdin, std::FILE* out = stdout) : RunIo(in, out) {}
};

}  // namespace kv
