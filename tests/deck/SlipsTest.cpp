// The slips a description is likely to hold, each caught before a card is written: a misspelt
// key (named with the key probably meant), kilometres given as metres, degrees Celsius given as
// kelvin, and an origin outside the region its coordinate system is made for.
#include <gtest/gtest.h>

#include <string>

#include "deck/DeckFixtures.h"

namespace {

using namespace kvdecktest;

using Slips = DeckTest;

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

TEST_F(Slips, AMisspeltKeyNamesTheKeyProbablyMeant) {
  const std::string all = kRun + kSource + kReceptor;
  const std::pair<std::string, std::string> cases[] = {
      {replaced(all, "periods = 1", "perods = 1"), "unknown key perods (did you mean periods?)"},
      {replaced(all, "diameter_m", "daimeter_m"), "unknown key (did you mean diameter_m?)"},
      {replaced(all, "mixing_year", "mixing_yaer"),
       "unknown key mixing_yaer (did you mean "
       "mixing_year?)"},
      {replaced(all, "velocity_ms", "velocity"), "unknown key (did you mean velocity_ms?)"},
      // A key that must be given, misspelt: the error of the missing key names it.
      {replaced(all, "title =", "titel ="), "needs title, one to three lines (is titel it?)"},
      {replaced(all, "pollutant =", "polutant ="),
       "needs pollutant, \"SO2\" or \"PART\" (is "
       "polutant it?)"},
  };
  for (const auto& [toml, message] : cases)
    EXPECT_NE(error(toml).find(message), std::string::npos) << error(toml);
  // Nothing near: no guess.
  const std::string far = error(replaced(all, "periods = 1", "colour = 1\nperiods = 1"));
  EXPECT_NE(far.find("unknown key colour"), std::string::npos) << far;
  EXPECT_EQ(far.find("did you mean"), std::string::npos) << far;
}

TEST_F(Slips, ExitTemperaturesBelow250KelvinAreWarnedAbout) {
  for (const char* t : {"150.0", "249.9", "250.0"}) {
    const auto d = describe(kRun + replaced(kSource, "400.0", t) + kReceptor);
    const bool warned =
        d.warnings.size() == 1 &&
        d.warnings[0].find("K is below 250 K (\u00b0C typed as K?)") != std::string::npos;
    EXPECT_EQ(warned, std::string(t) != "250.0") << t;
  }
}

// Receptors 1.5 and 3 units apart: kilometres, when the unit says metres.
TEST_F(Slips, KilometresGivenAsMetresAreWarnedAbout) {
  const std::string receptors = kReceptor +
                                "\n[[receptor]]\nname = \"FAR\"\nx = 3.0\ny = -0.25\n"
                                "\n[[receptor]]\nname = \"FARTHER\"\nx = 4.5\ny = -0.25\n";
  const std::string site = "\n[site]\nunit = \"m\"\n";
  const auto metres = describe(kRun + site + kSource + receptors);
  ASSERT_EQ(metres.warnings.size(), 1u);
  EXPECT_NE(metres.warnings[0].find("the receptors lie a median 1.5 m from their nearest "
                                    "neighbour with unit = \"m\": are the coordinates kilometres"),
            std::string::npos)
      << metres.warnings[0];
  // The same receptors 1.5 km apart, and in metres 150 m apart: no warning.
  EXPECT_TRUE(describe(kRun + "\n[site]\nunit = \"km\"\n" + kSource + receptors).warnings.empty());
  std::string spread = receptors;
  for (const char* x : {"1.5", "3.0", "4.5"}) {
    spread = replaced(spread, std::string("x = ") + x, std::string("x = ") + x + "e2");
  }
  EXPECT_TRUE(describe(kRun + site + kSource + spread).warnings.empty());
}

// UTM zone 17 north is made for 84 to 78 degrees west: an origin with easting and northing
// swapped lands in the Atlantic, and the zone of another country is as wrong.
TEST_F(Slips, AnOriginOutsideItsSystemsAreaIsRefused) {
  const std::string site = "\n[site]\ncrs = \"EPSG:32617\"\nunit = \"km\"\norigin = ";
  const std::string body = kSource + kReceptor;
  EXPECT_EQ(error(kRun + site + "{ easting = 580500, northing = 4478000 }\n" + body), "");
  const std::string swapped =
      error(kRun + site + "{ easting = 4478000, northing = 580500 }\n" + body);
  EXPECT_NE(swapped.find("[site] origin: the origin (lat "), std::string::npos) << swapped;
  EXPECT_NE(swapped.find("lies outside -84 to -78 E, 0 to 84 N, where WGS 84 / UTM zone 17N"),
            std::string::npos)
      << swapped;
  const std::string elsewhere = error(kRun + site + "{ lat = 51.45, lon = 0.35 }\n" + body);
  EXPECT_NE(elsewhere.find("lies outside -84 to -78 E"), std::string::npos) << elsewhere;
}

}  // namespace
