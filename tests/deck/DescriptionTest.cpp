// The description made into cards: every receptor kind, tables of sources and receptors with
// their columns in any order, the options by name, and the checks and warnings made before any
// card is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "deck/DeckFixtures.h"
#include "kestravon-deck/Verify.h"
#include "support/PrivateDevice.h"

namespace {

using namespace kvdecktest;

const std::string kStackCard =
    "STACK           0.00    0.00  100.00    0.00   50.00  400.00    2.00   10.00   0";

using Description = DeckTest;

TEST_F(Description, TheSmallestRunWritesEveryCardInItsColumns) {
  const std::vector<std::string> expected = {
      "KESTRAVON-DECK TEST",
      "",
      "",
      "88 1 1 1 24 3 1 0 1.0 1.0 0.0",
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0",
      "10.0 0.10 0.15 0.20 0.25 0.30 0.30 /",
      kStackCard,
      "ENDP",
      "14732 88 14735 88",
      "NEAR         1.500    -0.250       0.0       0.0",
      "ENDR"};
  EXPECT_EQ(deck(kRun + kSource + kReceptor), expected);
}

struct ReceptorCase {
  const char* name;
  const char* description;         // after the [run], [met] and source tables
  const char* csv;                 // points.csv, when the case has one
  std::vector<std::string> cards;  // from the identifiers card to ENDR
  int rings;                       // option 8
};

const ReceptorCase kReceptorCases[] = {
    {"points",
     R"(
[[receptor]]
name = "NEAR"
x = 1.5
y = -0.25
height_m = 2.0
elevation = 12.5
)",
     nullptr,
     {"NEAR         1.500    -0.250       2.0      12.5"},
     0},
    {"points_csv", "", "y,name,x,height_m\n-0.25,NEAR,1.5,2\n,\"FAR, E\",\n", {}, 0},
    {"rings",
     R"(
[rings]
radii = [1.0, 2.0]
centre = [10.0, 20.0]
)",
     nullptr,
     {"1.0 2.0 0.0 0.0 0.0 10.0 20.0"},
     1},
    {"rings_at_the_origin",
     R"(
[rings]
radii = [0.5]
)",
     nullptr,
     {"0.5 /"},
     1},
    {"grid",
     R"(
[grid]
origin = [-1.0, -1.0]
spacing = 0.5
counts = [2, 2]
)",
     nullptr,
     {"G1,1        -1.000    -1.000       0.0       0.0",
      "G2,1        -0.500    -1.000       0.0       0.0",
      "G1,2        -1.000    -0.500       0.0       0.0",
      "G2,2        -0.500    -0.500       0.0       0.0"},
     0},
    {"every_kind_in_deck_order",
     R"(
[[grid]]
origin = [2.0, 3.0]
spacing = [0.25, 1.0]
counts = [2, 1]
name = "R"
height_m = 1.5

[rings]
radii = [3.0]
centre = [0.0, 0.0]

[[receptor]]
name = "NEAR"
x = 1.5
y = -0.25
)",
     "name,x,y\nCSV,7,8\n",
     {"3.0 0.0 0.0 0.0 0.0 0.0 0.0", "NEAR         1.500    -0.250       0.0       0.0",
      "CSV          7.000     8.000       0.0       0.0",
      "R1,1         2.000     3.000       1.5       0.0",
      "R2,1         2.250     3.000       1.5       0.0"},
     1},
};

class ReceptorKinds : public DeckTest, public ::testing::WithParamInterface<ReceptorCase> {};

TEST_P(ReceptorKinds, BecomeRingAndReceptorCards) {
  const ReceptorCase& c = GetParam();
  std::string top;
  if (c.csv) {
    file("points.csv", c.csv);
    top = "receptors = \"points.csv\"\n";
  }
  if (std::string(c.name) == "points_csv") {
    // A quoted name keeps its comma; a row without a position is refused with its line.
    EXPECT_NE(error(top + kRun + kSource).find("points.csv:3: give its position"),
              std::string::npos)
        << error(top + kRun + kSource);
    file("points.csv", "y,name,x,height_m\n-0.25,\"NE, 1\",1.5,2\n");
    EXPECT_EQ(between(deck(top + kRun + kSource), "14732", "ENDR"),
              std::vector<std::string>{"NE, 1        1.500    -0.250         2       0.0"});
    return;
  }
  const auto lines = deck(top + kRun + kSource + c.description);
  EXPECT_EQ(between(lines, "14732", "ENDR"), c.cards);
  EXPECT_EQ(lines[4].substr(14, 1), std::to_string(c.rings)) << lines[4];
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReceptorKinds, ::testing::ValuesIn(kReceptorCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Description, ReceptorsBeyond180AreRefused) {
  const std::string rings = "\n[rings]\nradii = [1.0, 2.0, 3.0, 4.0, 5.0]\n";
  EXPECT_EQ(deck(kRun + kSource + rings).size(), 11u);
  EXPECT_NE(error(kRun + kSource + rings + kReceptor).find("181 receptors"), std::string::npos);
  EXPECT_NE(error(kRun + kSource + "\n[rings]\nradii = [1.0, 0.0, 3.0]\n")
                .find("comes after a zero radius"),
            std::string::npos);
}

// The source table of the description's own [[source]] table, its columns in another order.
TEST_F(Description, SourceTableColumnsComeInAnyOrder) {
  file("stacks.csv",
       "velocity_ms, temperature_k ,name,rate_gs,diameter_m,height_m,y,x\n"
       "# a comment line\n"
       "10.0,400.0,STACK,100.0,2.0,50.0,0.0,0.0\n"
       "8,350,\"UNIT 1, WEST\",25.5,1.5,30,0.5,-0.25\n");
  const auto lines = deck("sources = \"stacks.csv\"\n" + kRun + kReceptor);
  EXPECT_EQ(lines[6], kStackCard);
  EXPECT_EQ(lines[7],
            "UNIT 1, WEST   -0.25    0.50   25.50    0.00   30.00  350.00    1.50    8.00   0");
  EXPECT_EQ(lines[8], "ENDP");
}

struct TableFault {
  const char* name;
  const char* csv;
  const char* message;
};

const TableFault kTableFaults[] = {
    {"missing_column", "name,x,y,rate_gs,height_m,temperature_k,diameter_m\nS,0,0,1,50,400,2\n",
     "stacks.csv:1: no column velocity_ms"},
    {"unknown_column",
     "name,x,y,rate_gs,height_m,temperature_k,diameter_m,velocity_ms,speed\nS,0,0,1,50,400,2,10,"
     "3\n",
     "stacks.csv:1: unknown column speed"},
    {"empty_cell",
     "name,x,y,rate_gs,height_m,temperature_k,diameter_m,velocity_ms\nS,0,0,1,50,400,2,\n",
     "stacks.csv:2: needs velocity_ms"},
    {"not_a_number",
     "name,x,y,rate_gs,height_m,temperature_k,diameter_m,velocity_ms\nS,0,0,1,fifty,400,2,10\n",
     "stacks.csv:2: column height_m: 'fifty' is not a number"},
    {"too_many_cells",
     "name,x,y,rate_gs,height_m,temperature_k,diameter_m,velocity_ms\nS,0,0,1,50,400,2,10,11\n",
     "stacks.csv:2: 9 cells, but the first row names 8 columns"},
    {"two_positions",
     "name,x,y,lat,lon,rate_gs,height_m,temperature_k,diameter_m,velocity_ms\n"
     "S,0,0,42,15,1,50,400,2,10\n",
     "one pair"},
};

class TableFaults : public DeckTest, public ::testing::WithParamInterface<TableFault> {};

TEST_P(TableFaults, AreRefusedNamingTheLineAndColumn) {
  file("stacks.csv", GetParam().csv);
  const std::string e = error("sources = \"stacks.csv\"\n" + kRun + kReceptor);
  EXPECT_NE(e.find(GetParam().message), std::string::npos) << e;
}

INSTANTIATE_TEST_SUITE_P(Csv, TableFaults, ::testing::ValuesIn(kTableFaults),
                         [](const auto& p) { return std::string(p.param.name); });

struct Fault {
  const char* name;
  std::string description;  // replaces the source and receptor tables
  std::vector<const char*> message;
};

const Fault kFaults[] = {
    {"coordinate_in_m_that_fits_in_km",
     "\n[site]\nunit = \"m\"\n" + sourceTable("FAR", "x = 12345678.0\ny = 0.0\n") +
         "[[receptor]]\nname = \"R\"\nx = 0\ny = 0\n",
     {"run.toml:",
      "[[source]] 1 x: the east coordinate 12345678 m does not fit the 8 columns "
      "13-20 of the source card; in km it is 12345.678 and fits: set [site] unit = "
      "\"km\""}},
    {"elevation_in_ft_that_fits_in_m",
     "\n[site]\nheight_unit = \"ft\"\n" +
         sourceTable("HIGH", "x = 0.0\ny = 0.0\n", "elevation = 12000\n") +
         "[[receptor]]\nname = \"R\"\nx = 0\ny = 0\n",
     {"elevation: the base elevation 12000 ft does not fit the 4 columns 77-80 of the source "
      "card; in m it is 3657.6 and fits: set [site] height_unit = \"m\""}},
    {"source_name_too_long",
     "[[source]]\nname = \"THIRTEEN CHAR\"\nx=0\ny=0\nrate_gs=1\nheight_m=1\ntemperature_k=300\n"
     "diameter_m=1\nvelocity_ms=1\n",
     {"[[source]] 1 name: the source name 'THIRTEEN CHAR' has 13 characters; its columns hold 12"}},
    {"receptor_name_too_long",
     "[[source]]\nname=\"S\"\nx=0\ny=0\nrate_gs=1\nheight_m=1\ntemperature_k=300\ndiameter_m="
     "1\nvelocity_ms=1\n[[receptor]]\nname = \"NINE CHAR\"\nx = 0\ny = 0\n",
     {"[[receptor]] 1 name: the receptor name 'NINE CHAR' has 9 characters; its columns hold 8"}},
    {"name_ends_the_list",
     "[[source]]\nname=\"S\"\nx=0\ny=0\nrate_gs=1\nheight_m=1\ntemperature_k=300\ndiameter_m="
     "1\nvelocity_ms=1\n[[receptor]]\nname = \"ENDRING\"\nx = 0\ny = 0\n",
     {"may not begin with ENDR"}},
    {"negative_exit_velocity",
     "[[source]]\nname = \"S\"\nx=0\ny=0\nrate_gs=1\nheight_m=1\ntemperature_k=300\n"
     "diameter_m=1\nvelocity_ms=-1\n[[receptor]]\nname=\"R\"\nx=1\ny=1\n",
     {"velocity_ms: the exit velocity is 0 or more m/s"}},
    {"zero_diameter",
     "[[source]]\nname = \"S\"\nx=0\ny=0\nrate_gs=1\nheight_m=1\ntemperature_k=300\n"
     "diameter_m=0\nvelocity_ms=1\n[[receptor]]\nname=\"R\"\nx=1\ny=1\n",
     {"diameter_m: the stack diameter must be above 0 m"}},
    {"negative_rate",
     "[[source]]\nname = \"S\"\nx=0\ny=0\nso2_gs=-1\nheight_m=1\ntemperature_k=300\n"
     "diameter_m=1\nvelocity_ms=1\n[[receptor]]\nname=\"R\"\nx=1\ny=1\n",
     {"so2_gs: an emission rate is 0 or more g/s"}},
    {"no_rate",
     "[[source]]\nname = \"S\"\nx=0\ny=0\nheight_m=1\ntemperature_k=300\n"
     "diameter_m=1\nvelocity_ms=1\n",
     {"needs rate_gs"}},
    {"unknown_key",
     "[[source]]\nname=\"S\"\nx=0\ny=0\nrate_gs=1\nheight_m=1\ntemperature_k=300\ndiameter_m="
     "1\nvelocity_ms=1\n[[receptor]]\nname = \"R\"\nx = 0\ny = 0\nheight = 2\n",
     {"[[receptor]] 1 height: unknown key"}},
    {"too_many_significant",
     "significant_sources = 26\n",
     {"[run] significant_sources: 26 is out of range (0 to 25)"}},
};

class Faults : public DeckTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(Faults, AreRefusedBeforeAnyCardIsWritten) {
  std::string toml = kRun + GetParam().description;
  if (std::string(GetParam().name) == "too_many_significant") {
    toml = kRun;
    toml.insert(toml.find("periods"), GetParam().description);
    toml += kSource + kReceptor;
  }
  const std::string e = error(toml);
  ASSERT_FALSE(e.empty());
  for (const char* m : GetParam().message) EXPECT_NE(e.find(m), std::string::npos) << e;
}

INSTANTIATE_TEST_SUITE_P(Checks, Faults, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Description, OptionsByNameSetTheOptionCard) {
  std::string run = kRun;
  run.insert(run.find("\n[met]"), R"(
stack_downwash = false
complex_terrain = 3
calm_processing = true
pages.hourly = false
pages.final_tables = false
files.hourly = true
)");
  const std::string withElevations =
      sourceTable("STACK", "x = 0.0\ny = 0.0\n", "elevation = 120\n") +
      "[[receptor]]\nname = \"NEAR\"\nx = 1.5\ny = -0.25\nelevation = 150.0\n";
  const auto lines = deck(run + withElevations);
  EXPECT_EQ(lines[4], "0 1 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 1 0 0 1 0 0 3 1 0");
  EXPECT_EQ(lines[6].substr(76), " 120");
  // Complex terrain needs the elevations: without them the description is refused.
  EXPECT_NE(error(run + kSource + kReceptor).find("needs its elevation"), std::string::npos);
}

TEST_F(Description, AnOptionNameThatContradictsItsSectionIsRefused) {
  std::string run = kRun;
  run.insert(run.find("\n[met]"), "\nmet_cards = true\n");
  const std::string e = error(run + kSource + kReceptor);
  EXPECT_NE(e.find("[run] met_cards: is true, but [met] cards is not given"), std::string::npos)
      << e;
  std::string run2 = kRun;
  run2.insert(run2.find("\n[met]"), "\nreceptor_rings = false\n");
  EXPECT_NE(error(run2 + kSource + "\n[rings]\nradii = [1.0]\n").find("[rings] is given"),
            std::string::npos);
}

TEST_F(Description, SignificantSourcesByNumberOrName) {
  std::string run = kRun;
  run.insert(run.find("\n[met]"), "\nsignificant_list = [\"SECOND\", 1]\n");
  std::string second = kSource;
  second.replace(second.find("\"STACK\""), 7, "\"SECOND\"");
  const auto lines = deck(run + kSource + second + kReceptor);
  EXPECT_EQ(lines[4].substr(12, 1), "1");  // option 7
  EXPECT_EQ(lines[9], "  2  2  1");
  std::string bad = kRun;
  bad.insert(bad.find("\n[met]"), "\nsignificant_list = [\"NONE\"]\n");
  EXPECT_NE(error(bad + kSource + kReceptor).find("no source is named 'NONE'"), std::string::npos);
}

// The plausibility warnings: the deck is written, and each odd value is named.
TEST_F(Description, ImplausibleValuesAreWarnedAbout) {
  const std::string odd = R"(
[[source]]
name = "ODD"
x = 0.0
y = 0.0
rate_gs = 20000.0
height_m = 600.0
temperature_k = 1600.0
diameter_m = 25.0
velocity_ms = 70.0
[[receptor]]
name = "NEAR"
x = 1.5
y = -0.25
[[receptor]]
name = "FAR"
x = 150.0
y = 0.0
)";
  const auto d = describe(kRun + odd);
  const std::vector<const char*> expected = {
      "rate_gs: warning: an emission rate of 20000 g/s is above 10000 g/s",
      "height_m: warning: a stack of 600 m is above 500 m",
      "temperature_k: warning: an exit temperature of 1600 K is above 1500 K",
      "diameter_m: warning: a stack diameter of 25 m is above 20 m",
      "velocity_ms: warning: an exit velocity of 70 m/s is above 60 m/s",
      "(FAR): warning: the receptor is 149.25 km from the centre of the other points"};
  ASSERT_EQ(d.warnings.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(d.warnings[i].find(expected[i]), std::string::npos) << d.warnings[i];
  }
}

TEST_F(Description, StrictMakesTheWarningsErrors) {
  std::string odd = kSource;
  odd.replace(odd.find("height_m = 50.0"), 15, "height_m = 600.0");
  file("run.toml", kRun + odd + kReceptor);
  const auto loose = kvtest::runProgram("kestravon-deck", {"run.toml"}, "", dir_);
  EXPECT_EQ(loose.status, 0);
  EXPECT_NE(loose.err.find("warning: a stack of 600 m"), std::string::npos) << loose.err;
  const auto strict = kvtest::runProgram("kestravon-deck", {"--strict", "run.toml"}, "", dir_);
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_NE(strict.err.find("--strict: 1 warning(s) above; no deck written"), std::string::npos);
}

TEST_F(Description, RunLimitsAreCheckedBeforeWriting) {
  struct Case {
    const char* key;
    const char* message;
  };
  const Case cases[] = {
      {"half_life_s = -1.0", "[run] half_life_s: a half-life is 0 (no loss) or more seconds"},
      {"fifth_average_hours = 30", "the fifth averaging time of 30 hours is longer than the run"},
      {"start_hour = 25", "[run] start_hour: 25 is out of range (1 to 24)"},
      {"averaging_hours = 0", "[run] averaging_hours: 0 is out of range (1 to 24)"},
  };
  for (const Case& c : cases) {
    std::string run = kRun;
    run.insert(run.find("\n[met]"), std::string("\n") + c.key + "\n");
    const std::string e = error(run + kSource + kReceptor);
    EXPECT_NE(e.find(c.message), std::string::npos) << c.key << ": " << e;
  }
}

TEST_F(Description, MetCardsAreCountedAndChecked) {
  std::string run = kRun.substr(0, kRun.find("[met]"));
  const std::string card =
      "  { day = 1, hour = %H, class = 4, speed_ms = 3.0, temperature_k = 290.0, "
      "direction_deg = 270.0, mixing_height_m = 800.0 },\n";
  std::string cards = "\n[met]\ncards = [\n";
  for (int h = 1; h <= 24; ++h) {
    std::string c = card;
    c.replace(c.find("%H"), 2, std::to_string(h));
    cards += c;
  }
  const auto lines = deck(run + kSource + kReceptor + cards + "]\n");
  ASSERT_EQ(lines.size(), 11u + 23u);
  EXPECT_EQ(lines[4].substr(8, 1), "1");  // option 5
  EXPECT_EQ(lines[10], "88 1 1 4 3.0 290.0 270.0 800.0");
  EXPECT_EQ(lines[33], "88 1 24 4 3.0 290.0 270.0 800.0");
  const std::string one = run + kSource + kReceptor + "\n[met]\ncards = [\n" +
                          "  { day = 1, hour = 1, class = 4, speed_ms = 3.0, temperature_k = "
                          "290.0, direction_deg = 270.0, mixing_height_m = 800.0 },\n]\n";
  EXPECT_NE(error(one).find("the run reads 24 meteorological cards"), std::string::npos);
}

TEST_F(Description, SegmentedRunsAreCheckedAgainstTheirStartDay) {
  std::string run = kRun;
  run.replace(run.find("periods = 1"), 11, "periods = 4");
  run.insert(run.find("\n[met]"), "\nsegment = { completed_days = 0, last_day = 2 }\n");
  const auto lines = deck(run + kSource + kReceptor);
  EXPECT_EQ(lines[4].substr(38, 1), "1");  // option 20
  EXPECT_EQ(lines[11], "0 2");
  std::string later = run;
  later.replace(later.find("completed_days = 0"), 18, "completed_days = 2");
  later.replace(later.find("last_day = 2"), 12, "last_day = 4");
  EXPECT_NE(error(later + kSource + kReceptor)
                .find("a continued segment starts on the day after the completed ones (day 3)"),
            std::string::npos);
}

// A card given exactly must read as the values the description gives for it.
TEST_F(Description, AnExactCardMustReadAsTheValuesGiven) {
  const std::string same =
      kRun + kSource + kReceptor + "\n[cards]\nparameters = \"10 .10 .15 .20 .25 .30 .30 /\"\n";
  const auto d = describe(same).cards;
  const std::string text = kvdeck::joinLines(kvdeck::deckLines(d));
  EXPECT_EQ(kvdeck::deckLines(d)[5], "10 .10 .15 .20 .25 .30 .30 /");
  EXPECT_NO_THROW(kvdeck::verifyDeck(d, text, "deck"));
  std::string other = same;
  other.replace(other.find(".30 .30 /"), 9, ".30 .35 /");
  const auto e = describe(other).cards;
  try {
    kvdeck::verifyDeck(e, kvdeck::joinLines(kvdeck::deckLines(e)), "deck");
    ADD_FAILURE() << "no error";
  } catch (const kvtool::ToolError& x) {
    EXPECT_NE(std::string(x.what()).find("the parameter card, value 7 is 0.35 in the card text, "
                                         "0.3 from the values"),
              std::string::npos)
        << x.what();
  }
}

TEST_F(Description, SyntaxErrorsNameTheLineAndColumn) {
  const std::string syntax = error("[run]\ntitle = \"x\"\nperiods = = 3\n");
  EXPECT_NE(syntax.find("run.toml:3:11: "), std::string::npos) << syntax;
  const std::string e = error(kRun + kSource + kReceptor + "\n[outputs]\nhourly = 3\n");
  EXPECT_NE(e.find("[outputs] hourly: must be a text, not a whole number"), std::string::npos) << e;
}

// The met file's header is read before the model runs: a FIFO would hold the program forever
// (nobody writes it), a device or a folder has no header. Each is refused, naming the key. Should
// the header be read all the same, a writer here opens the FIFO and closes it at once, so that the
// read ends instead of waiting.
TEST_F(Description, AMetFileThatIsNotARegularFileIsRefused) {
  ASSERT_EQ(::mkfifo(path("met.fifo").c_str(), 0600), 0);
  kvtest::makeDevice(dir_ / "met.null", kvtest::Device::kNull);
  fs::create_directories(dir_ / "met.folder");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      const int fd = ::open(path("met.fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ::usleep(1000);
    }
  });
  for (const char* name : {"met.fifo", "met.null", "met.folder"}) {
    std::string run = kRun;
    run.insert(run.find("mixing_year"), "file = \"" + path(name) + "\"\n");
    const std::string e = error(run + kSource + kReceptor);
    EXPECT_EQ(e, path("run.toml") + ":13:8: [met] file: " + path(name) + " is not a regular file");
  }
  done = true;
  writer.join();
  // A regular file is read for its header, as before.
  kvtest::writeFile(dir_ / "met.bin", "");
  std::string run = kRun;
  run.insert(run.find("mixing_year"), "file = \"" + path("met.bin") + "\"\n");
  const std::string e = error(run + kSource + kReceptor);
  EXPECT_NE(e.find("cannot read the header of the met file"), std::string::npos) << e;
}

}  // namespace
