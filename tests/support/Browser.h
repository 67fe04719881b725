#pragma once
// Headless Chromium for the tests of the pages and maps: a page loaded on a fresh profile, its
// output (a dumped DOM, or nothing with --screenshot and --print-to-pdf) and its log, and the
// console messages in that log.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace kvtest {

inline const char* const kChromium = "/usr/bin/chromium";

struct Browser {
  int status = -1;
  std::string out, log;
};

// Chromium in headless mode with a fresh profile; --no-sandbox only where it must (as root).
// `what` is the action: --dump-dom, --screenshot=FILE or --print-to-pdf=FILE.
inline Browser chromium(const std::filesystem::path& dir, const std::string& what,
                        const std::filesystem::path& page) {
  namespace fs = std::filesystem;
  const fs::path profile = dir / ("profile-" + page.stem().string() + "-" + std::to_string(rand()));
  std::string cmd =
      std::string(kChromium) + " --headless --disable-gpu --no-first-run" +
      " --disable-background-networking --disable-component-update --disable-sync" +
      " --enable-logging=stderr --v=0 --window-size=1000,1400 --no-pdf-header-footer" +
      " --user-data-dir=" + shellQuote(profile.string());
  if (::geteuid() == 0) cmd += " --no-sandbox";
  cmd += " " + what + " " + shellQuote("file://" + page.string());
  const fs::path out = dir / "browser.out", err = dir / "browser.err";
  cmd += " > " + shellQuote(out.string()) + " 2> " + shellQuote(err.string());
  Browser b;
  b.status = std::system(cmd.c_str());
  b.out = readFile(out);
  b.log = readFile(err);
  fs::remove_all(profile);
  return b;
}

// The browser's console messages ("...:CONSOLE:n] "text", source: ...").
inline std::vector<std::string> consoleLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) {
    if (l.find(":CONSOLE") != std::string::npos) lines.push_back(l);
  }
  return lines;
}

}  // namespace kvtest
