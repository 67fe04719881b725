// kestravon-deck: writes the card deck from a run description (TOML), reads a deck back into
// one, and runs the model on the deck it writes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CardText.h"
#include "DeckReader.h"
#include "Describe.h"
#include "Description.h"
#include "Edit.h"
#include "ModelRun.h"
#include "Tiles.h"
#include "TomlFile.h"
#include "Verify.h"
#include "common/DesignValues.h"
#include "common/ModelRuns.h"
#include "common/Outputs.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "records/OutputFile.h"

namespace {

using kvtool::ToolError;

const char* const kUsage =
    "usage: kestravon-deck [--strict] RUN.toml > deck.txt\n"
    "       kestravon-deck [--strict] --run RUN.toml [--deck DECK] > report.txt\n"
    "       kestravon-deck --run RUN.toml --tiles DIR [--jobs N] [--refine [refinement]]\n"
    "       kestravon-deck --describe DECK > run.toml\n"
    "       kestravon-deck --edit EDITS.toml DECK > deck.txt\n"
    "       kestravon-deck --help | --version\n"
    "\n"
    "Writes the card deck of the run that RUN.toml describes, every card in its columns, after\n"
    "checking everything the model would stop on that the description already tells.\n"
    "Tables (sources = \"stacks.csv\", receptors = \"points.csv\") and the terrain model are\n"
    "found beside RUN.toml; the met file and the files of [outputs] are named as the model\n"
    "gets them, from the current folder.\n"
    "\n"
    "  --run       write the deck and run kestravon on it (the one beside this program, else the\n"
    "              one on PATH) with the files of [met] and [outputs]; the report goes to\n"
    "              standard output and the exit status is the model's\n"
    "  --deck DECK with --run: keep the deck in DECK too\n"
    "  --strict    the plausibility warnings (a stack above 500 m, a point more than 100 km from\n"
    "              the others, ...) are errors: nothing is written\n"
    "  --tiles DIR with --run: any number of receptors, run in tiles of at most 180 that lie\n"
    "              together, every tile a run with the same sources, weather and options, side\n"
    "              by side; each tile's deck, report and files in DIR/tile-NNN/, and the\n"
    "              manifest DIR/tiles.toml that kestravon-stats, -summary, -gis and -map take\n"
    "              (--tiles) as one run of all receptors\n"
    "  --jobs N    with --tiles: N runs at a time (default: one per core)\n"
    "  --refine    with --tiles: then lay finer grids around the highest values of a\n"
    "              statistic, run them as further tiles and repeat until the peak settles:\n"
    "    --refine-on STAT  the statistic by its column name (kestravon-gis): hi1_24h\n"
    "                      (default), mean, hi2_1h, ...; or standard:NAME, the design\n"
    "                      value of a standard (kestravon-stats --standards lists them)\n"
    "    --patches N       around the N highest values (default 3) at least two local grid\n"
    "                      spacings apart; the patch's spacing is a fifth of the local one and\n"
    "                      it reaches out one local spacing\n"
    "    --tolerance F     stop when the peak changes by less than the fraction F (default\n"
    "                      0.01) ...\n"
    "    --rounds N        ... or after N rounds (default 3)\n"
    "  --describe  read DECK ('-' for standard input) as the model reads it and write its\n"
    "              description; the description writes the same deck again, card for card\n"
    "  --edit      read DECK ('-' for standard input), make the changes of EDITS.toml (the year,\n"
    "              the met file's identifiers, the files kept, the sources' values: see the\n"
    "              guide) and write the deck; the cards changed get their standard layout\n"
    "\n"
    "Warnings and errors go to standard error, each naming the file, the line and the key.\n"
    "Exit status: 0 done, 1 an error in the description or the deck (nothing written), 2 a\n"
    "wrong command line; with --run, the model's status.\n";

struct Options {
  bool run = false, strict = false, describe = false;
  std::string input, deck, edits;
  kvdeck::TileRun tiles;
  kvdeck::Refinement refine;
};

double numberArgument(const std::string& flag, const std::string& text, double low, double high) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(v >= low && v <= high)) {
    throw kvtool::UsageError(flag + " takes a number from " + kvtool::shortest(low) + " to " +
                             kvtool::shortest(high) + ", not '" + text + "'");
  }
  return v;
}

void writeOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0 ||
      std::ferror(stdout)) {
    throw ToolError{"standard output: cannot write (" + std::string(std::strerror(errno)) + ")"};
  }
}

// The deck kept beside a run (--deck): under a temporary name until it is whole, as every file of
// the project; a device is written directly.
void writeFile(const std::string& path, const std::string& text) {
  kv::OutputFile out;
  std::FILE* f = out.open(path, "the deck", kv::OutputFile::Start::kEmpty);
  if (!f) throw ToolError{path + ": cannot create the deck (" + std::strerror(errno) + ")"};
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    out.discard();
    throw ToolError{path + ": cannot write the deck (" + std::strerror(errno) + ")"};
  }
  out.commit();
}

std::string readText(const std::string& path, const char* what) {
  try {
    return kvtool::readAll(path);
  } catch (const ToolError&) {
    throw ToolError{path + ": cannot read " + what + " (" + std::strerror(errno) + ")"};
  }
}

void warn(const std::string& w) {
  std::fprintf(stderr, "kestravon-deck: %s\n", w.c_str());
}

int describe(const Options& o) {
  const std::string text = readText(o.input, "the deck");
  const std::string name = o.input == "-" ? "standard input" : o.input;
  const kvdeck::DeckCards d = kvdeck::readDeck(text, name);
  const std::string toml = kvdeck::describeCards(d, name);
  // The description must write the deck it came from; say so when it cannot.
  try {
    const kvdeck::TomlFile file(toml, "the description of " + name);
    const kvdeck::Description again = kvdeck::readDescription(file);
    const std::vector<std::string> lines = kvdeck::deckLines(again.cards);
    const std::vector<std::string> original = kvdeck::splitLines(text);
    for (size_t i = 0; i < std::max(lines.size(), original.size()); ++i) {
      if (i < lines.size() && i < original.size() && lines[i] == original[i]) continue;
      warn("warning: the description writes card " + std::to_string(i + 1) + " differently from " +
           name);
      break;
    }
  } catch (const ToolError& e) {
    warn(std::string("warning: the description does not write the deck again: ") + e.what());
  }
  writeOut(toml);
  return 0;
}

int edit(const Options& o) {
  const std::string text = readText(o.input, "the deck");
  const std::string name = o.input == "-" ? "standard input" : o.input;
  kvdeck::DeckCards d = kvdeck::readDeck(text, name);
  kvdeck::editDeck(d, kvdeck::TomlFile(readText(o.edits, "the edits"), o.edits));
  const std::string deck = kvdeck::joinLines(kvdeck::deckLines(d));
  kvdeck::verifyDeck(d, deck, "the deck of " + name + " as " + o.edits + " changes it");
  writeOut(deck);
  return 0;
}

int write(const Options& o) {
  const kvdeck::TomlFile file(readText(o.input, "the description"), o.input);
  const bool tiled = !o.tiles.folder.empty();
  const kvdeck::Description desc = kvdeck::readDescription(file, tiled);
  // The model gives its plausibility warnings again when it runs the deck: said once (the tiles'
  // runs keep theirs in their folders).
  for (const std::string& w : desc.warnings) {
    const bool repeated = std::find(desc.modelWarnings.begin(), desc.modelWarnings.end(), w) !=
                          desc.modelWarnings.end();
    if (!(o.run && !tiled && repeated)) warn(w);
  }
  if (o.strict && !desc.warnings.empty()) {
    throw ToolError{"--strict: " + std::to_string(desc.warnings.size()) +
                    " warning(s) above; no deck written"};
  }
  if (tiled) {
    kvdeck::TileRun run = o.tiles;
    run.description = o.input;
    return kvdeck::runTiles(desc, run, o.refine);
  }
  const std::string deck = kvdeck::joinLines(kvdeck::deckLines(desc.cards));
  kvdeck::verifyDeck(desc.cards, deck, "the deck of " + o.input);
  if (!o.run) {
    writeOut(deck);
    return 0;
  }
  const std::vector<std::string> args = kvdeck::modelArguments(desc.cards, desc.files);
  if (!o.deck.empty()) writeFile(o.deck, deck);
  return kvdeck::runModel(kvtool::modelProgram(), args, deck);
}

int deck(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--run") {
      o.run = true;
    } else if (a == "--strict") {
      o.strict = true;
    } else if (a == "--describe") {
      o.describe = true;
    } else if (a == "--deck" && i + 1 < args.size()) {
      o.deck = args[++i];
    } else if (a == "--tiles" && i + 1 < args.size()) {
      o.tiles.folder = args[++i];
    } else if (a == "--jobs" && i + 1 < args.size()) {
      o.tiles.jobs = static_cast<unsigned>(numberArgument(a, args[++i], 1, 4096));
    } else if (a == "--refine") {
      o.refine.on = true;
    } else if (a == "--refine-on" && i + 1 < args.size()) {
      o.refine.statistic = args[++i];
    } else if (a == "--patches" && i + 1 < args.size()) {
      o.refine.patches = static_cast<int>(numberArgument(a, args[++i], 1, 26));
    } else if (a == "--tolerance" && i + 1 < args.size()) {
      o.refine.tolerance = numberArgument(a, args[++i], 0, 1);
    } else if (a == "--rounds" && i + 1 < args.size()) {
      o.refine.rounds = static_cast<int>(numberArgument(a, args[++i], 1, 9));
    } else if (a == "--edit" && i + 1 < args.size()) {
      o.edits = args[++i];
    } else if ((a.size() > 1 && a[0] == '-') || !o.input.empty()) {
      kvtool::unknownArgument(a);
    } else {
      o.input = a;
    }
  }
  if (o.input.empty()) throw kvtool::UsageError("no description or deck named");
  if (o.describe && (o.run || o.strict || !o.deck.empty())) {
    throw kvtool::UsageError("--describe takes a deck and nothing else");
  }
  if (!o.deck.empty() && !o.run) throw kvtool::UsageError("--deck goes with --run");
  if (!o.deck.empty()) kvtool::checkOutputs({o.input}, {{o.deck, kvtool::OutputKind::kText}});
  if (!o.tiles.folder.empty() && (!o.run || !o.deck.empty())) {
    throw kvtool::UsageError("--tiles goes with --run (each tile keeps its deck in its folder)");
  }
  if (o.tiles.folder.empty() && (o.tiles.jobs != 0 || o.refine.on)) {
    throw kvtool::UsageError("--jobs and --refine go with --tiles");
  }
  if (!o.edits.empty() && (o.run || o.strict || o.describe)) {
    throw kvtool::UsageError("--edit takes a deck and nothing else");
  }
  if (!o.edits.empty()) return edit(o);
  return o.describe ? describe(o) : write(o);
}

}  // namespace

int main(int argc, char** argv) {
  return kvtool::toolMain("kestravon-deck", kUsage, argc, argv, deck);
}
