/*
 * Reads a run deck as far as its receptor cards and keeps the first title and the name,
 * coordinates and elevation of receptors and sources; reader errors leave as ToolError with their
 * text unchanged.
 */
#include "common/DeckPositions.h"

#include "common/RunFiles.h"
#include "common/Tool.h"

namespace kv {

DeckPositions readDeckPositions(const std::string& path) {
  kvtool::RunDeck run;
  try {
    run = kvtool::readRunDeck(path, kvtool::DeckExtent::kReceptors);
  } catch (const kvtool::RunFilesError& e) {
    throw kvtool::ToolError(e.what());
  }
  DeckPositions deck;
  deck.title = run.titles[0];
  for (const kvtool::DeckReceptor& r : run.receptors) {
    deck.receptors.push_back({r.cardName, r.x, r.y, r.elevation});
  }
  for (const kvtool::DeckSource& s : run.sources) {
    deck.sources.push_back({s.cardName, s.x, s.y, s.elevation});
  }
  return deck;
}

}  // namespace kv
