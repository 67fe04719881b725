#pragma once
// What the input phase read from the cards: the run description, the sources and the receptors.
// Filled by the input floor and fixed once the input phase ends; the hour loop only reads it.
#include "run/ReceptorTable.h"
#include "run/RunConfig.h"
#include "run/SourceTable.h"

namespace kv {

struct Deck {
  RunConfig config;         // title, control values, options, model parameters, derived values
  SourceTable sources;      // the point sources with their card rates, the significance order
  ReceptorTable receptors;  // the receptors and the marks of the final tables
};

}  // namespace kv
