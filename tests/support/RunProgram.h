#pragma once
// Test support: run a built program of the project with a deck on standard input, capturing the
// report, standard error and the exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kvtest {

struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;    // standard error without the model's line of file bindings
  std::string files;  // that line ("kestravon: files: unit 11 (meteorology) met.bin; ..."), if any
};

// Takes the model's one line of file bindings out of its standard error.
inline void separateFileBindings(ProgramResult& r) {
  static const std::string kLead = "kestravon: files:";
  const size_t at = r.err.rfind(kLead, 0) == 0 ? 0 : r.err.find("\n" + kLead);
  if (at == std::string::npos) return;
  const size_t start = at == 0 ? 0 : at + 1;
  const size_t end = r.err.find('\n', start);
  const size_t stop = end == std::string::npos ? r.err.size() : end + 1;
  r.files = r.err.substr(start, stop - start);
  r.err.erase(start, stop - start);
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// The scratch folders a test program made: removed when the program ends (a run of the tests
// would otherwise leave gigabytes behind), unless KV_KEEP_SCRATCH is set to look at them.
struct ScratchFolders {
  std::vector<std::filesystem::path> made;
  ScratchFolders() = default;
  ScratchFolders(const ScratchFolders&) = delete;
  ScratchFolders& operator=(const ScratchFolders&) = delete;
  ~ScratchFolders() {
    const char* keep = std::getenv("KV_KEEP_SCRATCH");
    if (keep != nullptr && *keep != '\0') return;
    for (const auto& d : made) {
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
  }
};

inline ScratchFolders& scratchFolders() {
  static ScratchFolders folders;
  return folders;
}

// A fresh folder under the system's temporary folder for one test.
inline std::filesystem::path scratchDir(const std::string& name) {
  auto d = std::filesystem::temp_directory_path() /
           ("kestravon-test-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  scratchFolders().made.push_back(d);
  return d;
}

inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs `program` (a name in the build folder) with `args`, the deck text on standard input, in
// folder `dir`.
inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::string& deck, const std::filesystem::path& dir) {
  const auto in = dir / "stdin.txt", out = dir / "stdout.txt", err = dir / "stderr.txt";
  writeFile(in, deck);
  // setsid: no controlling terminal, so a missing file name stops the run instead of prompting.
  std::string cmd = "cd " + shellQuote(dir.string()) + " && setsid -w " +
                    shellQuote(std::string(KV_BUILD_DIR) + "/" + program);
  for (const auto& a : args) cmd += " " + shellQuote(a);
  cmd += " < " + shellQuote(in.string()) + " > " + shellQuote(out.string()) + " 2> " +
         shellQuote(err.string());
  const int raw = std::system(cmd.c_str());
  ProgramResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = readFile(out);
  r.err = readFile(err);
  separateFileBindings(r);
  return r;
}

// A program's standard error or output split at '\n' into lines (no empty line after the last).
inline std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace kvtest
