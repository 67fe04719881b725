#include "common/DeckPositions.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/Tool.h"
#include "driver/RunDriver.h"
#include "records/Stop.h"

namespace kv {

namespace {

std::string trimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

// The identifiers card sits between the sources and the receptors; only its place matters here.
void passOverMetIdentifiers(Run& run) {
  int32_t ISFCD = 0, ISFCYR = 0, IMXD = 0, IMXYR = 0;
  run.units.card.readList({ISFCD, ISFCYR, IMXD, IMXYR});
}

}  // namespace

// The last line of the report that is not blank: the message of a stop.
std::string lastReportLine(std::FILE* report) {
  std::fflush(report);
  std::rewind(report);
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, report)) > 0) all.append(buf, n);
  std::string last;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find_first_of("\r\n\f", start);
    if (end == std::string::npos) end = all.size();
    std::string line = trimRight(std::string_view(all).substr(start, end - start));
    size_t lead = line.find_first_not_of(' ');
    if (lead != std::string::npos) last = line.substr(lead);
    start = end + 1;
  }
  return last;
}

DeckPositions readDeckPositions(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    throw kvtool::ToolError("cannot open the deck " + path + ": " + std::strerror(errno));
  }
  std::FILE* report = std::tmpfile();
  if (report == nullptr) {
    std::fclose(in);
    throw kvtool::ToolError("cannot make a scratch file for reading the deck");
  }
  DeckPositions deck;
  bool stopped = false;
  {
    auto run = std::make_unique<Run>(in, report);
    try {
      readDeckToReceptors(*run, passOverMetIdentifiers);
    } catch (const RunStop&) {
      stopped = true;
    }
    run->units.print.finish();
    if (!stopped) {
      const float HCONV = run->config.HCONV > 0 ? run->config.HCONV : 1.0f;
      deck.title = trimRight(std::string_view(run->config.TITLE.data(), 80));
      for (int i = 1; i <= run->receptors.NREC; ++i) {
        const Receptor& r = run->receptors.rec(i);
        deck.receptors.push_back(
            {trimRight(std::string_view(r.RNAME.data(), 8)), r.XR, r.YR, r.ZG * HCONV});
      }
      for (int i = 1; i <= run->sources.NPT; ++i) {
        const PointSource& s = run->sources.src(i);
        deck.sources.push_back(
            {trimRight(std::string_view(s.SNAME.data(), 12)), s.XS, s.YS, s.SELEV * HCONV});
      }
    }
  }
  std::fclose(in);
  std::string why = stopped ? lastReportLine(report) : std::string();
  std::fclose(report);
  if (stopped) {
    throw kvtool::ToolError("the deck " + path + " could not be read" +
                            (why.empty() ? std::string() : ": " + why));
  }
  return deck;
}

}  // namespace kv
