// What the companion programs share: the version line, and a fault reported once, on standard
// error under the program's own name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "records/Version.h"
#include "support/RunProgram.h"
#include "tools/DumpFixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(ToolCommon, EveryProgramPrintsItsVersion) {
  const auto dir = kvtest::scratchDir("tool-version");
  for (const char* tool : {"kestravon-dump", "kestravon-map", "kestravon-met", "kestravon-emis"}) {
    SCOPED_TRACE(tool);
    const auto r = kvtest::runProgram(tool, {"--version"}, "", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(tool) + " " + kv::programVersion() + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// A damaged or unreadable file gives one line on standard error, under the program's name, with
// what the record layer found; nothing on standard output.
TEST(ToolCommon, AFaultIsReportedOnceUnderTheProgramsName) {
  const auto dir = kvtest::scratchDir("tool-fault");
  kvtest::writeConcentrationFile(dir / "hourly.bin", 2, 1, {"T", "", ""}, {1.0f}, {2.0f},
                                 {{5, 1, {1e-6f}}, {5, 2, {2e-6f}}});
  std::string cut = kvtest::fileBytes(dir / "hourly.bin");
  cut.resize(cut.size() - 4);  // inside the last hourly record
  kvtest::writeFile(dir / "cut.bin", cut);
  kvtest::writeFile(dir / "empty.bin", "");
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"kestravon-dump",
       {"hourly", "cut.bin"},
       "kestravon-dump: cut.bin: record 4 (hourly record: JDAY, IHR and 1 concentrations "
       "expected): the file ends inside the record"},
      {"kestravon-map",
       {"cut.bin", "map.svg"},
       "kestravon-map: cut.bin: record 4 (hourly record: JDAY, IHR and 1 concentrations "
       "expected): the file ends inside the record"},
      {"kestravon-dump",
       {"restart", "empty.bin"},
       "kestravon-dump: empty.bin: cannot be read as a record file: not a record file (damaged "
       "or of another kind): it is empty"},
      {"kestravon-met",
       {"--dump", "cut.bin"},
       "kestravon-met: cut.bin: record 1 (header record: surface and mixing-height stations and "
       "years, 16 bytes expected): it holds 248 bytes instead of 16"},
      {"kestravon-met",
       {"--dump", "none.bin"},
       "kestravon-met: none.bin: cannot be read as a record file: cannot open none.bin: No such "
       "file or directory"},
      {"kestravon-emis",
       {"--dump", "empty.bin"},
       "kestravon-emis: empty.bin: cannot be read as a record file: not a record file (damaged "
       "or of another kind): it is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto r = kvtest::runProgram(c.tool, c.args, "", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(kvtest::textLines(r.err), std::vector<std::string>{c.line});
  }
  EXPECT_FALSE(fs::exists(dir / "map.svg"));
}

// A deck the model's own input code stops on: one line under the tool's name that carries the
// model's diagnostic, and no line under the model's name.
TEST(ToolCommon, AModelStopOnTheDeckIsOneLineUnderTheToolsName) {
  const auto dir = kvtest::scratchDir("tool-deck-stop");
  std::string deck = kvtest::fileBytes(fs::path(KV_SOURCE_DIR) / "examples/flat-week/deck.txt");
  const std::string good = "POWER UNIT 2    0.20";
  deck.replace(deck.find(good), good.size(), "POWER UNIT 2    0.2X");
  kvtest::writeFile(dir / "deck.txt", deck);
  const std::string why =
      "unit 5, card 8: cannot read a real number from columns 13-20 (\"    0.2X\")";
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"kestravon-stats", {"--deck", "deck.txt", "--report", "report.txt"}},
      {"kestravon-summary", {"--deck", "deck.txt", "--report", "report.txt", "--out", "s.html"}},
      {"kestravon-deck", {"--describe", "deck.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto r = kvtest::runProgram(c.tool, c.args, "", dir);
    EXPECT_EQ(r.status, 1);
    const auto said = kvtest::textLines(r.err);
    ASSERT_EQ(said.size(), 1u) << r.err;
    EXPECT_EQ(said[0].rfind(std::string(c.tool) + ": ", 0), 0u) << r.err;
    EXPECT_NE(said[0].find(why), std::string::npos) << r.err;
  }
}

// The tools' library comes in parts: only the programs that place results on the earth (the GIS
// layers, and the maps of the summary page and kestravon-map, whose axes follow a run
// description's [site]) or read run descriptions link GDAL and PROJ, and toml++ only they and
// those that read the standards' table or the manifest of a run in tiles.
TEST(ToolCommon, OnlyTheProgramsThatNeedThemLinkTheGisLibraries) {
  const auto dir = kvtest::scratchDir("tool-links");
  const struct {
    const char* tool;
    bool gis, toml;
  } cases[] = {
      {"kestravon-stats", false, true}, {"kestravon-summary", true, true},
      {"kestravon-map", true, true},    {"kestravon-dump", false, false},
      {"kestravon-met", false, false},  {"kestravon-emis", false, false},
      {"kestravon-gis", true, true},    {"kestravon-deck", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const std::string program = std::string(KV_BUILD_DIR) + "/" + c.tool;
    const std::string cmd = "ldd " + kvtest::shellQuote(program) + " > " +
                            kvtest::shellQuote((dir / "ldd.txt").string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string linked = kvtest::readFile(dir / "ldd.txt");
    EXPECT_EQ(linked.find("libgdal") != std::string::npos, c.gis);
    EXPECT_EQ(linked.find("libproj") != std::string::npos, c.gis);
    EXPECT_EQ(linked.find("libtomlplusplus") != std::string::npos, c.toml);
  }
}

}  // namespace
