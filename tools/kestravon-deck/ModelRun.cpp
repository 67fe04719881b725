#include "ModelRun.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "CardText.h"
#include "common/TableText.h"

extern char** environ;

namespace kvdeck {

using kvtool::ToolError;

namespace {

struct Unit {
  const std::string* name;
  const char* flag;  // the model's option that names the unit's file
  const char* key;   // the [outputs] or [met] key
  const char* what;  // the unit and what it holds
};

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
  const std::vector<std::pair<bool, Unit>> units = {
      {shape.identifiers, {&f.met, "--met", "[met] file", "unit 11, the met file"}},
      {restart, {&f.restart, "--restart", "[outputs] restart", "unit 14, the restart record"}},
      {on(21), {&f.partial, "--partial", "[outputs] partial", "unit 10, partial concentrations"}},
      {on(22), {&f.hourly, "--hourly", "[outputs] hourly", "unit 12, hourly concentrations"}},
      {on(23),
       {&f.period, "--period", "[outputs] period", "unit 13, averaging-period concentrations"}},
      {on(6), {&f.emissions, "--emissions", "[met] emissions", "unit 15, the hourly emissions"}},
      {on(24), {&f.cardImages, "--cards", "[outputs] card_images", "unit 1, the card images"}},
  };
  std::vector<std::string> args;
  for (const auto& [used, u] : units) {
    if (used && u.name->empty()) {
      throw ToolError{std::string("the run uses ") + u.what + ": name it in " + u.key};
    }
    if (!used && !u.name->empty()) {
      throw ToolError{std::string(u.key) + " names " + *u.name + ", but this run does not use " +
                      u.what};
    }
    if (used) {
      args.emplace_back(u.flag);
      args.push_back(*u.name);
    }
  }
  return args;
}

std::string modelProgram() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / "kestravon";
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return "kestravon";
}

pid_t startModel(const std::string& program, const std::vector<std::string>& args,
                 posix_spawn_file_actions_t& actions) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  // A name without a slash is looked for on PATH; one with a slash is taken as it is.
  const int e = program.find('/') == std::string::npos
                    ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ)
                    : posix_spawn(&pid, program.c_str(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) throw ToolError{"cannot start " + program + ": " + std::strerror(e)};
  return pid;
}

int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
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
  std::fflush(stdout);
  const pid_t pid = startModel(program, args, actions);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw ToolError{"lost the model run: " + std::string(std::strerror(errno))};
  }
  return exitStatus(status);
}

}  // namespace kvdeck
