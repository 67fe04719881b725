#pragma once
// Test support of the companion programs: runs one with arguments and standard input in a
// scratch folder of its own and collects its exit status and outputs.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

struct ToolResult {
  int status = -1;
  std::string out, err;
};

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A scratch folder, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kv-tool-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(*this / name); }
  // The names in the folder (to see that nothing was left behind).
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      v.push_back(e.path().filename().string());
    }
    return v;
  }

 private:
  std::string dir_;
};

// Runs the built program `tool` (in the build folder) with `args`, feeding `input` on standard
// input, in folder `dir`.
inline ToolResult runTool(const ScratchDir& dir, const std::string& tool, const std::string& args,
                          const std::string& input = "") {
  writeFile(dir / ".stdin", input);
  const std::string cmd = "cd '" + (dir / "") + "' && '" KV_BUILD_DIR "/" + tool + "' " + args +
                          " <.stdin >.stdout 2>.stderr";
  ToolResult r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = readFile(dir / ".stdout");
  r.err = readFile(dir / ".stderr");
  std::remove((dir / ".stdin").c_str());
  std::remove((dir / ".stdout").c_str());
  std::remove((dir / ".stderr").c_str());
  return r;
}

}  // namespace kvtest
