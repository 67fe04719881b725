// The partial concentrations (unit 10) of a long run are read record by record by the results
// tools: their memory does not grow with the file. Four months of 25 sources at 147 receptors make
// a partial file of some 50 MB, which held whole would take several times that.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDays = 120;

// The flat-week example over `kDays` days with 25 stacks, writing units 10 and 12.
void writeLongRun(const fs::path& dir) {
  const fs::path example = fs::path(KV_SOURCE_DIR) / "examples/flat-week";
  // The weather of each hour of the week (class, speed, temperature, direction, mixing height),
  // over again day after day.
  std::vector<std::string> week;
  std::istringstream table(kvtest::readFile(example / "met.table"));
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string year, day, hour, rest;
    words >> year >> day >> hour;
    std::getline(words, rest);
    week.push_back(rest);
  }
  std::string met;
  for (int d = 1; d <= kDays; ++d) {
    for (int h = 1; h <= 24; ++h) {
      met += "88 " + std::to_string(d) + " " + std::to_string(h) +
             week[static_cast<size_t>(((d - 1) * 24 + h - 1)) % week.size()] + "\n";
    }
  }
  kvtest::writeFile(dir / "met.table", met);
  std::string deck = kvtest::readFile(example / "deck.txt");
  const size_t sources = deck.find("POWER UNIT 1"), end = deck.find("ENDP");
  std::string stacks;
  for (int i = 1; i <= 25; ++i) {
    char card[96];
    std::snprintf(card, sizeof card,
                  "STACK %02d    %8.2f%8.2f%8.2f%8.2f   30.00  400.00    2.50   12.00   0\n", i,
                  -2.0 + 0.16 * i, 1.5 - 0.12 * i, 50.0 + 4 * i, 10.0 + i);
    stacks += card;
  }
  deck.replace(sources, end - sources, stacks);
  deck.replace(deck.find("88 1 1 7 24"), 11, "88 1 1 " + std::to_string(kDays) + " 24");
  // Options 8, 11, 14 as the example has them; 21 and 22: the partial and hourly files.
  const std::string options = "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 0 1 1 0 0 0 0";
  deck.replace(deck.find(options), options.size(),
               "0 0 0 0 0 0 0 1 0 0 1 0 0 1 0 0 0 0 0 0 1 1 0 0 0 0 0");
  kvtest::writeFile(dir / "deck.txt", deck);
  const std::string run = "cd " + kvtest::shellQuote(dir.string()) + " && " + KV_BUILD_DIR +
                          "/kestravon-met --surface 14732 88 --mixing 14735 88 met.table met.bin "
                          "&& " +
                          KV_BUILD_DIR +
                          "/kestravon --met met.bin --partial partial.bin --hourly hourly.bin "
                          "< deck.txt > report.txt 2> run.err";
  ASSERT_EQ(std::system(run.c_str()), 0) << kvtest::readFile(dir / "run.err");
}

// The peak resident memory of a program run, in bytes (through /usr/bin/time).
long long peakMemory(const fs::path& dir, const std::string& command) {
  const std::string line = "cd " + kvtest::shellQuote(dir.string()) +
                           " && /usr/bin/time -f %M -o peak.txt " + KV_BUILD_DIR + "/" + command +
                           " > out.txt 2> err.txt";
  if (std::system(line.c_str()) != 0) {
    ADD_FAILURE() << command << ": " << kvtest::readFile(dir / "err.txt");
    return -1;
  }
  return std::stoll(kvtest::readFile(dir / "peak.txt")) * 1024;
}

TEST(PartialStreaming, TheResultsToolsReadTheFileInTheMemoryOfAShortRun) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory and quarantine make resident size no "
                  "measure of a program's own memory";
#endif
  if (std::system("test -x /usr/bin/time") != 0) GTEST_SKIP() << "no /usr/bin/time";
  const fs::path dir = kvtest::scratchDir("partial-streaming");
  writeLongRun(dir);
  const auto size = static_cast<long long>(fs::file_size(dir / "partial.bin"));
  ASSERT_GT(size, 40LL << 20);
  const std::string files = " --deck deck.txt --hourly hourly.bin";
  for (const std::string& command :
       {std::string("kestravon-stats --out stats.csv"),
        std::string("kestravon-summary --out summary.html"),
        std::string("kestravon-gis --crs EPSG:32617 --origin 580500 4478000 --out run.gpkg")}) {
    SCOPED_TRACE(command);
    const long long without = peakMemory(dir, command + files);
    const long long with = peakMemory(dir, command + files + " --partial partial.bin");
    // Held whole, the partial values alone would take the size of the file.
    EXPECT_LT(with - without, size / 4) << with << " bytes at the peak with the partial file of "
                                        << size << ", " << without << " without it";
  }
  // And the shares are there.
  EXPECT_NE(kvtest::readFile(dir / "stats.csv").find("other sources"), std::string::npos);
}

}  // namespace
