#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/ControlCards.h"
#include "support/ReportLines.h"

namespace {

using kvtest::Cols;

const char* kTitles =
    "TITLE CARD ONE\n"
    "TITLE CARD TWO\n"
    "TITLE CARD THREE\n";

std::string options(std::vector<std::pair<int, int>> set) {
  std::vector<int> v(27, 0);
  for (auto [i, value] : set) v[static_cast<size_t>(i - 1)] = value;
  std::string s;
  for (int x : v) s += std::to_string(x) + " ";
  return s + "\n";
}

struct Parsed {
  kvtest::Captured out;
  std::unique_ptr<kv::Run> run;
};

// Reads the control cards of `deck` and keeps the run state for inspection.
kvtest::Captured readCards(const std::string& deck, kv::Run* keep = nullptr) {
  return kvtest::runOnDeck(deck, [&](kv::Run& run) {
    try {
      kv::readControlCards(run);
    } catch (...) {
      if (keep) {
        keep->config = run.config;
        keep->clock = run.clock;
        keep->sources.NSIGP = run.sources.NSIGP;
      }
      throw;
    }
    if (keep) {
      keep->config = run.config;
      keep->clock = run.clock;
      keep->sources.NSIGP = run.sources.NSIGP;
    }
  });
}

// The option list as the two statements place it: number in columns 7-8, text from column 16,
// setting in column 70, with the three group headings at column 25.
std::vector<std::string> optionList(const std::vector<int>& IOPT) {
  static const char* texts[27] = {"TERRAIN ADJUSTMENTS",
                                  "DO NOT INCLUDE STACK DOWNWASH CALCULATIONS",
                                  "DO NOT INCLUDE GRADUAL PLUME RISE CALCULATIONS",
                                  "CALCULATE INITIAL PLUME SIZE",
                                  "READ MET DATA FROM CARDS",
                                  "READ HOURLY EMISSIONS",
                                  "SPECIFY SIGNIFICANT SOURCES",
                                  "READ RADIAL DISTANCES TO GENERATE RECEPTORS",
                                  "DELETE EMISSIONS WITH HEIGHT TABLE",
                                  "DELETE MET DATA SUMMARY FOR AVG PERIOD",
                                  "DELETE HOURLY CONTRIBUTIONS",
                                  "DELETE MET DATA ON HOURLY CONTRIBUTIONS",
                                  "DELETE FINAL PLUME RISE CALC ON HRLY CONTRIBUTIONS",
                                  "DELETE HOURLY SUMMARY",
                                  "DELETE MET DATA ON HRLY SUMMARY",
                                  "DELETE FINAL PLUME RISE CALC ON HRLY SUMMARY",
                                  "DELETE AVG-PERIOD CONTRIBUTIONS",
                                  "DELETE AVERAGING PERIOD SUMMARY",
                                  "DELETE AVG CONCENTRATIONS AND HI-5 TABLES",
                                  "RUN IS PART OF A SEGMENTED RUN",
                                  "WRITE PARTIAL CONC TO DISK OR TAPE",
                                  "WRITE HOURLY CONC TO DISK OR TAPE",
                                  "WRITE AVG-PERIOD CONC TO DISK OR TAPE",
                                  "PUNCH AVG-PERIOD CONC ONTO CARDS",
                                  "COMPLEX TERRAIN OPTION",
                                  "CALM PROCESSING OPTION",
                                  "VALLEY SCREENING OPTION"};
  std::vector<std::string> lines;
  lines.push_back("");  // the empty line of the '0' carriage control
  lines.push_back(Cols()
                      .at(3, "OPTION")
                      .at(16, "OPTION LIST")
                      .at(46, "OPTION SPECIFICATION : 0= IGNORE OPTION"));
  lines.push_back(Cols().at(68, " 1= USE OPTION"));
  for (int i = 1; i <= 27; ++i) {
    if (i == 1) lines.push_back(Cols().at(25, "TECHNICAL OPTIONS"));
    if (i == 5) lines.push_back(Cols().at(25, "INPUT OPTIONS"));
    if (i == 9) lines.push_back(Cols().at(25, "PRINTED OUTPUT OPTIONS"));
    if (i == 20) lines.push_back(Cols().at(25, "OTHER CONTROL AND OUTPUT OPTIONS"));
    char num[3];
    std::snprintf(num, sizeof num, "%2d", i);
    lines.push_back(Cols()
                        .at(7, num)
                        .at(16, texts[i - 1])
                        .at(70, std::to_string(IOPT[static_cast<size_t>(i - 1)])));
  }
  return lines;
}

std::vector<std::string> tail(const std::vector<std::string>& v, size_t n) {
  return std::vector<std::string>(v.end() - static_cast<long>(n), v.end());
}

TEST(ControlCards, OrdinaryDeckPrintsTitleInformationAndOptionList) {
  const std::string deck = std::string(kTitles) + "88 1 1 1 24 3 3 0 1.0 1.0 0.0\n" +
                           options({{1, 1}, {5, 1}, {13, 1}}) + "LEFT FOR THE NEXT PART\n";
  kv::Run state;
  const auto out = readCards(deck, &state);
  ASSERT_EQ(out.status, 0);
  const auto lines = kvtest::splitLines(out.bytes);
  const std::vector<std::string> head = {
      "",
      Cols().at(30, "KESTRAVON (DATED 92290)"),
      "",
      "TITLE CARD ONE",
      "TITLE CARD TWO",
      "TITLE CARD THREE",
      "",
      Cols().at(30, "GENERAL INPUT INFORMATION"),
      "",
      " THIS RUN OF KESTRAVON -VERSION 2.0 IS FOR THE POLLUTANT S02  FOR      1  24-HOUR "
      "PERIODS.",
      " CONCENTRATION ESTIMATES BEGIN ON HOUR- 1,JULIAN DAY-  1, YEAR-1988.",
      " A FACTOR OF      1.0000000 HAS BEEN SPECIFIED TO CONVERT USER LENGTH UNITS TO "
      "KILOMETERS.",
      "  3 SIGNIFICANT SOURCES ARE TO BE CONSIDERED.",
      "THIS RUN WILL NOT CONSIDER ANY POLLUTANT LOSS.",
      " HIGH-FIVE SUMMARY CONCENTRATION TABLES WILL BE OUTPUT FOR   4 AVERAGING PERIODS.",
      " AVG TIMES OF 1,3,8, AND 24 HOURS ARE AUTOMATICALLY DISPLAYED.",
      "  A FACTOR OF      1.0000000 HAS BEEN SPECIFIED TO CONVERT USER HEIGHT UNITS TO METERS.",
  };
  ASSERT_GE(lines.size(), head.size());
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << "line " << i;
  std::vector<int> iopt(27, 0);
  iopt[0] = 1;
  iopt[4] = 1;
  iopt[12] = 1;
  const auto list = optionList(iopt);
  EXPECT_EQ(tail(lines, list.size()), list);
  EXPECT_EQ(lines.size(), head.size() + list.size());

  EXPECT_EQ(state.config.HTOPMN, 99999.0f);
  EXPECT_EQ(state.config.NHI5, 4);
  EXPECT_EQ(state.config.DECAY, 0.0f);
  EXPECT_EQ(state.config.STDAY, 1.0f);
  EXPECT_EQ(state.clock.NPER, 1);
  EXPECT_EQ(state.clock.NAVG, 24);
}

TEST(ControlCards, ValleyDeckOverridesOptionsAndPeriods) {
  // NAVG 24, IHSTRT 7 and an option card asking for hourly emissions, segments and calms: the
  // valley option forces the values of its own mode.
  const std::string deck = std::string(kTitles) + "88 5 7 20 24 4 2 12 0.5 1.0 0.0\n" +
                           "0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 3 1 1\n";
  kv::Run state;
  const auto out = readCards(deck, &state);
  ASSERT_EQ(out.status, 0);
  const auto lines = kvtest::splitLines(out.bytes);
  const std::vector<std::string> info = {
      Cols().at(30, "GENERAL INPUT INFORMATION"),
      "",
      " THIS RUN OF KESTRAVON/VALLEY OPTION IS FOR THE POLLUTANT PART FOR  20 WIND DIRECTIONS.",
      " A FACTOR OF      0.5000000 HAS BEEN SPECIFIED TO CONVERT USER LENGTH UNITS TO "
      "KILOMETERS.",
      "  2 SIGNIFICANT SOURCES ARE TO BE CONSIDERED.",
      "THIS RUN WILL NOT CONSIDER ANY POLLUTANT LOSS.",
      " HIGH-FIVE SUMMARY 24-HOUR AVERAGE CONCENTRATION TABLES WILL BE OUTPUT FOR EACH "
      "RECEPTOR.",
  };
  ASSERT_GE(lines.size(), 7 + info.size());
  for (size_t i = 0; i < info.size(); ++i) EXPECT_EQ(lines[7 + i], info[i]) << "line " << i;
  std::vector<int> iopt(27, 0);
  for (int i : {5, 10, 12, 15, 17, 18, 27}) iopt[static_cast<size_t>(i - 1)] = 1;
  const auto list = optionList(iopt);
  EXPECT_EQ(tail(lines, list.size()), list);

  EXPECT_EQ(state.clock.NAVG, 1);
  EXPECT_EQ(state.clock.IHSTRT, 1);
  EXPECT_EQ(state.config.NAV5, 0);
  EXPECT_EQ(state.config.NHI5, 1);
  EXPECT_EQ(state.config.IAVT(1), 24);
  EXPECT_EQ(state.config.STHR, 1.0f);
  EXPECT_EQ(state.config.STDAY, 5.0f);
}

TEST(ControlCards, DerivedValues) {
  struct Case {
    const char* control;
    const char* opts;
    int NHI5, IAVT5, IOPT11, IOPT17;
    float DECAY;
  };
  const Case cases[] = {
      {"88 1 1 1 24 3 3 24 1 1 0", "", 4, 24, 0, 0, 0.0f},
      {"88 1 1 1 24 3 3 12 1 1 0", "", 5, 12, 0, 0, 0.0f},
      {"88 1 1 1 24 3 3 8 1 1 3600", "", 4, 8, 0, 0, 693.0f / 3600.0f},
      {"88 1 1 1 24 3 0 0 1 1 0", "", 4, 0, 1, 1, 0.0f},  // NSIGP 0 forces 11 and 17
      {"88 1 1 1 24 3 -2 0 1 1 0", "", 4, 0, 1, 1, 0.0f},
      {"88 1 1 1 24 3 3 12 1 1 0", "19", 0, 0, 0, 0, 0.0f},  // no final tables: NHI5 stays 0
  };
  for (const Case& c : cases) {
    std::string opts = std::string(c.opts) == "19" ? options({{19, 1}}) : options({});
    kv::Run state;
    const auto out = readCards(std::string(kTitles) + c.control + "\n" + opts, &state);
    ASSERT_EQ(out.status, 0) << c.control;
    EXPECT_EQ(state.config.NHI5, c.NHI5) << c.control;
    if (c.NHI5 > 0) {
      EXPECT_EQ(state.config.IAVT(5), c.IAVT5) << c.control;
    }
    EXPECT_EQ(state.config.IOPT(11), c.IOPT11) << c.control;
    EXPECT_EQ(state.config.IOPT(17), c.IOPT17) << c.control;
    EXPECT_EQ(state.config.DECAY, c.DECAY) << c.control;
  }
}

TEST(ControlCards, HalfLifeLine) {
  const auto out = readCards(std::string(kTitles) + "88 1 1 1 24 3 3 0 1 1 3600\n" + options({}));
  const auto lines = kvtest::splitLines(out.bytes);
  EXPECT_EQ(lines[13], "  A HALF-LIFE OF    3600.00 (SECONDS) HAS BEEN ASSUMED BY THE USER.");
}

TEST(ControlCards, StopsWithMessage) {
  struct Case {
    const char* control;
    std::string opts;
    std::vector<std::string> message;  // the last lines of the report
  };
  const Case cases[] = {
      // NSIGP above 25 stops before the option card is read (there is none here).
      {"88 1 1 1 24 3 26 0 1 1 0",
       "",
       {" NSIGP (THE NO. OF SIGNF POINT SOURCES) WAS FOUND TO EXCEED THE LIMIT (25).  USER "
        "TRIED TO INPUT  26 SOURCES",
        "   *********EXECUTION TERMINATED**********"}},
      {"88 1 1 1 24 3 3 0 1 1 0",
       options({{5, 1}, {26, 1}}),
       {"**ERROR** CALM PROCESSING OPTION NOT APPROPRIATE WITH MET DATA ON CARDS"}},
      {"88 1 1 1 24 5 3 0 1 1 0",
       options({}),
       {" IPOL (THE POLLUTANT SELECTOR) WAS FOUND TO BE           5.  IT MUST BE 3 (SO2) OR 4 "
        "(PARTICULATES).",
        "   *********EXECUTION TERMINATED**********"}},
      {"88 1 1 0 24 3 3 0 1 1 0",
       options({}),
       {" NPER (THE NO. OF AVERAGING PERIODS) WAS FOUND TO BE           0.  IT MUST BE AT "
        "LEAST 1.",
        "   *********EXECUTION TERMINATED**********"}},
      {"88 1 1 1 25 3 3 0 1 1 0",
       options({}),
       {" NAVG (THE NO. OF HOURS PER AVERAGING PERIOD) WAS FOUND TO BE          25.  IT MUST "
        "BE FROM 1 TO 24.",
        "   *********EXECUTION TERMINATED**********"}},
      // A negative half-life stops before the option card is read; 0 means no loss.
      {"88 1 1 1 24 3 3 0 1 1 -0.5",
       "",
       {" HAFLIF (THE HALF-LIFE) WAS FOUND TO BE        -0.50 SECONDS.  IT MUST NOT BE NEGATIVE "
        "(0 FOR NO POLLUTANT LOSS).",
        "   *********EXECUTION TERMINATED**********"}},
      // A fifth averaging time longer than the run (two periods of 12 hours), or negative.
      {"88 1 1 2 12 3 3 25 1 1 0",
       options({}),
       {" NAV5 (THE FIFTH AVERAGING TIME) WAS FOUND TO BE          25 HOURS.  IT MUST BE FROM 1 "
        "TO THE         24 HOURS OF THE RUN.",
        "   *********EXECUTION TERMINATED**********"}},
      {"88 1 1 2 12 3 3 -6 1 1 0",
       options({}),
       {" NAV5 (THE FIFTH AVERAGING TIME) WAS FOUND TO BE          -6 HOURS.  IT MUST BE FROM 1 "
        "TO THE         24 HOURS OF THE RUN.",
        "   *********EXECUTION TERMINATED**********"}},
  };
  for (const Case& c : cases) {
    const auto out = readCards(std::string(kTitles) + c.control + "\n" + c.opts);
    EXPECT_EQ(out.status, 1) << c.control;
    const auto lines = kvtest::splitLines(out.bytes);
    ASSERT_GE(lines.size(), c.message.size());
    EXPECT_EQ(tail(lines, c.message.size()), c.message) << c.control;
  }
}

// Each option is 0 or 1, option 25 also 2 to 5; the message names the option by its text in the
// option list, and the diagnostic the card and the columns of the value.
TEST(ControlCards, OptionValuesOutsideTheirMeaningsStop) {
  struct Case {
    int option, value;
    std::string line;
    std::string diagnostic;
  };
  const Case cases[] = {
      {1, 2, " OPTION  1 (TERRAIN ADJUSTMENTS) WAS FOUND TO BE           2.  IT MUST BE 0 OR 1.",
       "kestravon: unit 5, card 5, columns 1-1 (option card): option 1 (terrain adjustments) is "
       "2; it must be 0 or 1\n"},
      {20, -1,
       " OPTION 20 (RUN IS PART OF A SEGMENTED RUN) WAS FOUND TO BE          -1.  IT MUST BE 0 "
       "OR 1.",
       "kestravon: unit 5, card 5, columns 39-40 (option card): option 20 (run is part of a "
       "segmented run) is -1; it must be 0 or 1\n"},
      {25, 6,
       " OPTION 25 (COMPLEX TERRAIN OPTION) WAS FOUND TO BE           6.  IT MUST BE FROM 0 TO "
       "5.",
       "kestravon: unit 5, card 5, columns 49-49 (option card): option 25 (complex terrain "
       "option) is 6; it must be from 0 to 5\n"},
      {25, -1,
       " OPTION 25 (COMPLEX TERRAIN OPTION) WAS FOUND TO BE          -1.  IT MUST BE FROM 0 TO "
       "5.",
       "kestravon: unit 5, card 5, columns 49-50 (option card): option 25 (complex terrain "
       "option) is -1; it must be from 0 to 5\n"},
      // In valley mode too, before the overrides replace the option.
      {22, 3,
       " OPTION 22 (WRITE HOURLY CONC TO DISK OR TAPE) WAS FOUND TO BE           3.  IT MUST BE 0 "
       "OR 1.",
       "kestravon: unit 5, card 5, columns 43-43 (option card): option 22 (write hourly conc to "
       "disk or tape) is 3; it must be 0 or 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::pair<int, int>> set{{c.option, c.value}};
    if (c.option == 22) set.emplace_back(27, 1);
    testing::internal::CaptureStderr();
    const auto out = readCards(std::string(kTitles) + "88 1 1 1 24 3 3 0 1 1 0\n" + options(set));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostic);
    EXPECT_EQ(out.status, 1);
    const auto lines = kvtest::splitLines(out.bytes);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(tail(lines, 2),
              (std::vector<std::string>{c.line, "   *********EXECUTION TERMINATED**********"}));
  }
  // Every value of its meaning is taken.
  for (int v = 0; v <= 5; ++v) {
    EXPECT_EQ(
        readCards(std::string(kTitles) + "88 1 1 1 24 3 3 0 1 1 0\n" + options({{25, v}})).status,
        0)
        << v;
  }
}

// A fifth averaging time as long as the run is taken; without the final tables, or with one of
// the standard times, none is checked.
TEST(ControlCards, AFifthAveragingTimeUpToTheRunsLengthIsTaken) {
  const char* controls[] = {"88 1 1 2 12 3 3 24 1 1 0", "88 1 1 2 12 3 3 23 1 1 0",
                            "88 1 1 2 12 3 3 1 1 1 0"};
  for (const char* c : controls) {
    EXPECT_EQ(readCards(std::string(kTitles) + c + "\n" + options({})).status, 0) << c;
  }
  EXPECT_EQ(
      readCards(std::string(kTitles) + "88 1 1 1 1 3 3 48 1 1 0\n" + options({{19, 1}})).status, 0);
}

// The option card a value short would take the parameter card's anemometer height as option 27:
// the stop names the option card (its report line comes from the stop, see the catalogue).
TEST(ControlCards, AnOptionCardAValueShortIsBlamedOnItself) {
  std::string opts = options({});
  opts.erase(opts.size() - 3);  // the 27th value, its blank and the line end
  testing::internal::CaptureStderr();
  const auto out = readCards(std::string(kTitles) + "88 1 1 1 24 3 3 0 1 1 0\n" + opts + "\n" +
                             "10.0 0.10 0.15 0.20 0.25 0.30 0.30\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(err.find("unit 5, card 5 (option card): it holds 26 of its 27 values, and card 6, "
                     "read for the rest, is not its continuation (columns 1-4: cannot read an "
                     "integer)"),
            std::string::npos)
      << err;
}

// A card may go on to the next when that card ends the statement: nothing but a remark after.
TEST(ControlCards, ACardMayGoOnToItsContinuation) {
  std::string opts = options({{9, 1}});
  opts.insert(opts.find("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"), "\n");
  kv::Run kept;
  const auto out =
      readCards(std::string(kTitles) + "88 1 1 1 24 3 3\n0 1 1 3600  ONE DAY\n" + opts, &kept);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(kept.config.HAFLIF, 3600.0f);
  EXPECT_EQ(kept.config.IOPT(9), 1);
}

TEST(ControlCards, ValleyModeAcceptsAnyAveragingTimeOnTheCard) {
  // Valley mode sets NAVG to 1 before the check, so the card's 0 is never used.
  const auto out =
      readCards(std::string(kTitles) + "88 1 1 3 0 3 1 0 1 1 0\n" + options({{27, 1}}));
  EXPECT_EQ(out.status, 0);
}

}  // namespace
