#include "ModelRun.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "CardText.h"
#include "common/ModelRuns.h"
#include "common/TableText.h"
#include "records/Units.h"

namespace kvdeck {

using kvtool::ToolError;

namespace {

// The file a description names for a unit, and the key that names it.
std::pair<const std::string*, const char*> fileOf(const RunFiles& f, int unit) {
  switch (unit) {
    case 11:
      return {&f.met, "[met] file"};
    case 14:
      return {&f.restart, "[outputs] restart"};
    case 10:
      return {&f.partial, "[outputs] partial"};
    case 12:
      return {&f.hourly, "[outputs] hourly"};
    case 13:
      return {&f.period, "[outputs] period"};
    case 15:
      return {&f.emissions, "[met] emissions"};
    default:
      return {&f.cardImages, "[outputs] card_images"};
  }
}

// Whether a first segment ends before the run does, and so writes the restart record.
bool segmentEndsEarly(const DeckCards& d) {
  const int64_t NAVG = d.controlValue(kNAVG);
  const int64_t perDay = (24 + NAVG - 1) / NAVG;
  const int64_t IDAYS = static_cast<int64_t>(d.segment->values.at(1).value);
  const int64_t days = std::max<int64_t>(1, IDAYS - d.controlValue(kJDAY) + 1);
  return days * perDay < d.controlValue(kNPER);
}

}  // namespace

std::vector<std::string> modelArguments(const DeckCards& d, const RunFiles& f) {
  std::array<int32_t, kOptionCount> IOPT{};
  for (size_t i = 0; i < kOptionCount; ++i) IOPT[i] = d.option(static_cast<int>(i + 1));
  const DeckShape shape = shapeOf(IOPT);
  // Valley mode sets options 6 and 20 to 26 to 0.
  auto on = [&](int n) { return !shape.valley && d.option(n) != 0; };
  // The restart record is read by a continued segment and written at the end of a segment that
  // is not the last.
  const bool restart = shape.segment && (d.segment->values.at(0).value != 0 || segmentEndsEarly(d));
  // Whether the run uses the unit of a row of the model's table, at that place in its order.
  const auto uses = [&](const kv::UnitSpec& u) {
    switch (u.number) {
      case 11:
        return shape.identifiers;
      case 14:
        return u.use == kv::UnitUse::kRead && restart;
      case 10:
        return on(21);
      case 12:
        return on(22);
      case 13:
        return on(23);
      case 15:
        return on(6);
      default:  // 1
        return on(24);
    }
  };
  std::vector<std::string> args;
  for (const kv::UnitSpec& u : kv::kUnitTable) {
    if (u.number == 14 && u.use == kv::UnitUse::kWrite) continue;  // the same file, once
    const auto [name, key] = fileOf(f, u.number);
    const std::string what = "unit " + std::to_string(u.number) + ", " + u.purpose;
    const bool used = uses(u);
    if (used && name->empty()) {
      throw ToolError{"the run uses " + what + ": name it in " + key};
    }
    if (!used && !name->empty()) {
      throw ToolError{std::string(key) + " names " + *name + ", but this run does not use " + what};
    }
    if (used) {
      args.emplace_back(u.flag);
      args.push_back(*name);
    }
  }
  return args;
}

int runModel(const std::string& program, const std::vector<std::string>& args,
             const std::string& deck) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::tmpfile(), &std::fclose);
  if (!in || std::fwrite(deck.data(), 1, deck.size(), in.get()) != deck.size() ||
      std::fflush(in.get()) != 0 || std::fseek(in.get(), 0, SEEK_SET) != 0) {
    throw ToolError{"cannot keep the deck for the model: " + std::string(std::strerror(errno))};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(in.get()), STDIN_FILENO);
  kvtool::ModelRuns runs;
  runs.start(program, args, actions);
  return runs.wait().second;
}

}  // namespace kvdeck
