// The standards on the summary page and in the GIS layers: one small run of 30 days judged by two
// standards; the page's table and the layer's features carry the design values of
// kestravon-stats --standard, the page's at the governing receptor, the layer's at every one.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/TableText.h"
#include "support/RunProgram.h"
#include "support/SmallRun.h"

namespace {

namespace fs = std::filesystem;

class StandardsPages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = kvtest::scratchDir("standards-pages");
    kvtest::SmallDeck deck;
    deck.control = "88 1 1 30 24 3 1 0 1.0 1.0 0.0";
    deck.receptors = 4;
    deck.option(21) = 1;
    deck.option(22) = 1;
    kvtest::writeSteadyMet(dir / "met.bin", 30, [](kv::MetDayRecord& m) {
      for (size_t i = 0; i < 24; ++i) {
        m.QU[i] =
            2.0f + static_cast<float>((static_cast<int>(m.DAYM) * 3 + static_cast<int>(i)) % 7);
        m.FV[i] = m.AFV[i] =
            80.0f +
            static_cast<float>((static_cast<int>(m.DAYM) * 13 + static_cast<int>(i) * 5) % 40);
      }
    });
    kvtest::writeFile(dir / "deck.txt", deck.text());
    ASSERT_EQ(
        kvtest::runProgram("kestravon", {"met.bin", "partial.bin", "hourly.bin"}, deck.text(), dir)
            .status,
        0);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> runArgs() const {
    return {"--deck",     "deck.txt",    "--hourly",     "hourly.bin", "--met",      "met.bin",
            "--partial",  "partial.bin", "--year",       "1988",       "--standard", "SO2-1h",
            "--standard", "EU-SO2-1h",   "--background", "2ppb"};
  }

  // receptor and standard -> the CSV row's fields by column name
  std::map<std::pair<int, std::string>, std::map<std::string, std::string>> table() const {
    const auto r = kvtest::runProgram("kestravon-stats", runArgs(), "", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<kvtool::TableLine> lines = kvtool::splitCsv(r.out, "table");
    std::map<std::pair<int, std::string>, std::map<std::string, std::string>> out;
    for (size_t i = 1; i < lines.size(); ++i) {
      std::map<std::string, std::string> row;
      for (size_t c = 0; c < lines[0].fields.size(); ++c)
        row[lines[0].fields[c]] = lines[i].fields.at(c);
      out[{std::stoi(row["receptor"]), row["standard"]}] = row;
    }
    return out;
  }

  fs::path dir;
};

TEST_F(StandardsPages, OwnTableAndAYearShortOfTheRank) {
  // A standard of one's own: the 40th highest daily maximum, which 30 days do not have.
  kvtest::writeFile(dir / "mine.toml",
                    "[pollutants.SO2]\nkind = \"gas\"\nmolar_mass = 64.07\n[[standards]]\n"
                    "name = \"MINE\"\npollutant = \"SO2\"\naveraging = \"1h\"\n"
                    "form = \"daily-max-rank\"\nk = 40\nyears = 1\nlimit = 100\n"
                    "unit = \"ug/m3\"\ndigits = 0\nsource = \"a permit\"\n");
  const auto r = kvtest::runProgram("kestravon-stats",
                                    {"--deck", "deck.txt", "--hourly", "hourly.bin", "--year",
                                     "1988", "--standards", "mine.toml", "--standard", "MINE"},
                                    "", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<kvtool::TableLine> lines = kvtool::splitCsv(r.out, "table");
  ASSERT_EQ(lines.size(), 5u);
  const auto& head = lines[0].fields;
  const size_t verdict =
      static_cast<size_t>(std::find(head.begin(), head.end(), "verdict") - head.begin());
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].fields.at(verdict), "no-value");
  EXPECT_NE(
      r.err.find("MINE: no receptor has a value, 1988 (a year holds fewer values than the rank"),
      std::string::npos)
      << r.err;
}

TEST_F(StandardsPages, SummaryCarriesTheGoverningDesignValues) {
  std::vector<std::string> a = runArgs();
  a.insert(a.end(), {"--out", "summary.html"});
  const auto r = kvtest::runProgram("kestravon-summary", a, "", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = kvtest::readFile(dir / "summary.html");
  const auto rows = table();
  // 2 ppb of background, and in ug/m3 2 x 2.619.
  const std::map<std::string, std::string> background = {{"SO2-1h", "background 2.0 ("},
                                                         {"EU-SO2-1h", "background 5.2 ("}};
  for (const auto& [standard, share] : background) {
    SCOPED_TRACE(standard);
    // The governing receptor: the highest unrounded value, the lowest number on a tie.
    int J = 0;
    double top = -1;
    for (const auto& [key, row] : rows) {
      if (key.second == standard && std::stod(row.at("unrounded")) > top) {
        top = std::stod(row.at("unrounded"));
        J = key.first;
      }
    }
    const auto& row = rows.at({J, standard});
    const std::string cells = "<tr><td>" + standard + "</td><td>" + row.at("statistic") +
                              "</td><td class=\"num\">" + std::to_string(J) + "</td>";
    const size_t at = page.find(cells);
    ASSERT_NE(at, std::string::npos) << page.substr(page.find("id=\"standards\""), 2000);
    const std::string tail = page.substr(at, page.find("</tr>", at) - at);
    EXPECT_NE(tail.find(">" + row.at("design_value") + " " + row.at("unit") + "<"),
              std::string::npos)
        << tail;
    EXPECT_NE(tail.find(">" + row.at("verdict") + "<"), std::string::npos) << tail;
    EXPECT_NE(tail.find(">" + share), std::string::npos) << tail;
  }
}

TEST_F(StandardsPages, GisLayerHoldsEveryReceptorsDesignValue) {
  std::vector<std::string> a = runArgs();
  a.insert(a.end(), {"--crs", "EPSG:32617", "--origin", "580500", "4478000", "--unit", "km",
                     "--out", "r.gpkg"});
  const auto r = kvtest::runProgram("kestravon-gis", a, "", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  GDALAllRegister();
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(
      (dir / "r.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr));
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayerByName("standards");
  ASSERT_NE(layer, nullptr);
  const auto rows = table();
  EXPECT_EQ(layer->GetFeatureCount(), static_cast<GIntBig>(rows.size()));
  std::map<std::string, int> governing;
  for (auto& f : *layer) {
    const std::pair<int, std::string> key{f->GetFieldAsInteger("receptor"),
                                          f->GetFieldAsString("standard")};
    const auto& row = rows.at(key);
    EXPECT_EQ(f->GetFieldAsDouble("value"), std::stod(row.at("unrounded")));
    EXPECT_EQ(std::string(f->GetFieldAsString("verdict")), row.at("verdict"));
    governing[key.second] += f->GetFieldAsInteger("governs");
  }
  EXPECT_EQ(governing, (std::map<std::string, int>{{"EU-SO2-1h", 1}, {"SO2-1h", 1}}));
}

}  // namespace
