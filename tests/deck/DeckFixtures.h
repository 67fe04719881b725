#pragma once
// Test support for kestravon-deck: descriptions made from text in a scratch folder, the deck
// they write, and the message of the error they stop with.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/TableText.h"
#include "kestravon-deck/CardText.h"
#include "kestravon-deck/Description.h"
#include "kestravon-deck/TomlFile.h"
#include "support/RunProgram.h"

namespace kvdecktest {

namespace fs = std::filesystem;

// The [run] and [met] tables most tests share: one period, the met file's identifiers given.
inline const std::string kRun = R"([run]
title = "KESTRAVON-DECK TEST"
pollutant = "SO2"
year = 88
periods = 1
anemometer_height_m = 10.0
wind_exponents = [0.10, 0.15, 0.20, 0.25, 0.30, 0.30]

[met]
surface_station = 14732
surface_year = 88
mixing_station = 14735
mixing_year = 88
)";

// A [[source]] table of a 50 m stack at `position` (its keys, one a line), with `extra` keys.
inline std::string sourceTable(const std::string& name, const std::string& position,
                               const std::string& extra = "") {
  return "\n[[source]]\nname = \"" + name + "\"\n" + position +
         "rate_gs = 100.0\nheight_m = 50.0\ntemperature_k = 400.0\ndiameter_m = 2.0\n"
         "velocity_ms = 10.0\n" +
         extra;
}

inline const std::string kSource = sourceTable("STACK", "x = 0.0\ny = 0.0\n");

inline const std::string kReceptor = R"(
[[receptor]]
name = "NEAR"
x = 1.5
y = -0.25
)";

// A scratch folder of one test, with the files a description names beside it.
class DeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    dir_ = kvtest::scratchDir("deck-" + name);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void file(const std::string& name, const std::string& text) const {
    kvtest::writeFile(dir_ / name, text);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  kvdeck::Description describe(const std::string& toml) const {
    const kvdeck::TomlFile f(toml, path("run.toml"));
    return kvdeck::readDescription(f);
  }
  std::vector<std::string> deck(const std::string& toml) const {
    return kvdeck::deckLines(describe(toml).cards);
  }
  // The message of the error that `toml` stops with ("" when it does not).
  std::string error(const std::string& toml) const {
    try {
      describe(toml);
    } catch (const kvtool::ToolError& e) {
      return e.what();
    }
    return "";
  }

  fs::path dir_;
};

// The current folder changed for one scope: the met file and the files of [outputs] are named
// from it, so that a test does not see files that happen to lie where it was started.
class InFolder {
 public:
  explicit InFolder(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

// The cards from the receptor cards to the end card.
inline std::vector<std::string> between(const std::vector<std::string>& lines,
                                        const std::string& after, const std::string& end) {
  std::vector<std::string> v;
  bool in = false;
  for (const std::string& l : lines) {
    if (in && l.rfind(end, 0) == 0) break;
    if (in) v.push_back(l);
    if (l.rfind(after, 0) == 0) in = true;
  }
  return v;
}

}  // namespace kvdecktest
