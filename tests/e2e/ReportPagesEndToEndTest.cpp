// One day of twelve stacks and four receptors through the whole program: the hourly and period
// pages, the card images and the final tables must agree with one another as the averaging rules
// say, whatever the concentrations are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace {

constexpr int kReceptors = 4;

struct SummaryRow {
  double total;
  int rank;
};

// The receptor lines of the summary page that follows line `from`: the all-source total in
// columns 89-103 and the rank in 104-118 of the printed line (its column 1 not printed).
std::vector<SummaryRow> summaryRows(const std::vector<std::string>& lines, size_t from) {
  std::vector<SummaryRow> rows;
  for (size_t k = from; k < lines.size() && rows.size() < kReceptors; ++k) {
    const std::string& l = lines[k];
    if (l.size() > 110 && l.compare(0, 8, "       " + std::to_string(rows.size() + 1)) == 0) {
      rows.push_back({std::stod(l.substr(87, 15)), std::stoi(l.substr(102, 15))});
    }
  }
  return rows;
}

void expectRanksOrderTotals(const std::vector<SummaryRow>& rows) {
  std::vector<int> ranks;
  for (const auto& r : rows) ranks.push_back(r.rank);
  std::sort(ranks.begin(), ranks.end());
  EXPECT_EQ(ranks, (std::vector<int>{1, 2, 3, 4}));
  for (const auto& a : rows) {
    for (const auto& b : rows) {
      if (a.total > b.total) {
        EXPECT_LT(a.rank, b.rank);
      }
    }
  }
}

TEST(ReportPagesEndToEnd, OneDayOfTwelveSignificantSources) {
  const auto dir = kvtest::scratchDir("report-oneday");
  const auto deck = kvtest::readFile(std::string(KV_SOURCE_DIR) + "/tests/decks/out-oneday.deck");
  const auto r = kvtest::runProgram("kestravon", {"cards.txt"}, deck, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = kvtest::splitLines(r.out);

  // Every hour: two contribution pages (ranks 1-10, then 11-12 with the totals) and a summary.
  std::vector<std::vector<SummaryRow>> hours;
  for (int h = 1; h <= 24; ++h) {
    const std::string hh = (h < 10 ? " " : "") + std::to_string(h);
    const std::string contribution =
        "SO2  CONTRIBUTION(MICROGRAMS/M**3) FROM SIGNIFICANT POINT SOURCES      88/   1 : HOUR " +
        hh;
    const std::string summary =
        "SO2  SUMMARY CONCENTRATION TABLE(MICROGRAMS/M**3)      88/   1 : HOUR " + hh;
    int pages = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
      if (lines[k].find(contribution) != std::string::npos) ++pages;
      if (lines[k].find(summary) != std::string::npos) hours.push_back(summaryRows(lines, k));
    }
    EXPECT_EQ(pages, 2) << "hour " << h;
  }
  ASSERT_EQ(hours.size(), 24u);

  std::vector<SummaryRow> period;
  int periodPages = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].find("24-HOUR AVERAGE SO2  CONTRIBUTION") != std::string::npos) ++periodPages;
    if (lines[k].find("24-HOUR AVERAGE SO2  SUMMARY CONCENTRATION TABLE") != std::string::npos) {
      period = summaryRows(lines, k);
    }
  }
  EXPECT_EQ(periodPages, 2);
  ASSERT_EQ(period.size(), static_cast<size_t>(kReceptors));
  expectRanksOrderTotals(period);

  // No calm processing: the period average is the mean of the 24 hourly totals, each printed to
  // 0.00005 and the average too.
  for (size_t J = 0; J < kReceptors; ++J) {
    double sum = 0, highest = 0;
    for (const auto& h : hours) {
      ASSERT_EQ(h.size(), static_cast<size_t>(kReceptors));
      sum += h[J].total;
      highest = std::max(highest, h[J].total);
    }
    EXPECT_NEAR(sum / 24.0, period[J].total, 1.1E-4) << "receptor " << J + 1;
  }
  for (const auto& h : hours) expectRanksOrderTotals(h);

  // The card images: one 79-column card per receptor, echoed on the report without its "C".
  const auto cards = kvtest::splitLines(kvtest::readFile(dir / "cards.txt"));
  ASSERT_EQ(cards.size(), static_cast<size_t>(kReceptors));
  for (size_t J = 0; J < kReceptors; ++J) {
    ASSERT_EQ(cards[J].size(), 79u);
    EXPECT_EQ(cards[J].substr(0, 5), "CNTL ");
    EXPECT_EQ(std::stoi(cards[J].substr(55, 4)), static_cast<int>(J) + 1);
    EXPECT_NEAR(std::stod(cards[J].substr(25, 10)), period[J].total, 5.6E-4);
    EXPECT_NE(std::find(lines.begin(), lines.end(), cards[J].substr(1)), lines.end());
  }

  // The 24-hour table holds the one day, ending at hour 24; the period-of-record average is the
  // same day, with "*" on the highest receptor.
  size_t best = 0;
  for (size_t J = 1; J < kReceptors; ++J) {
    if (period[J].total > period[best].total) best = J;
  }
  auto table = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("FIVE HIGHEST 24-HOUR S02  CONCENTRATIONS") != std::string::npos;
  });
  ASSERT_NE(table, lines.end());
  auto record = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("AVG CONC FOR PERIOD") != std::string::npos;
  });
  ASSERT_NE(record, lines.end());
  for (size_t J = 0; J < kReceptors; ++J) {
    const std::string& row = *(table + 5 + static_cast<ptrdiff_t>(J));
    EXPECT_NEAR(std::stod(row.substr(24, 9)), period[J].total, 5.1E-3) << row;
    EXPECT_EQ(row.substr(35, 8), "(  1,24)") << row;
    const std::string& avg = *(record + 4 + static_cast<ptrdiff_t>(J));
    EXPECT_NEAR(std::stod(avg.substr(109, 7)), period[J].total, 5.1E-3) << avg;
    EXPECT_EQ(avg[108], J == best ? '*' : ' ') << avg;
  }
}

}  // namespace
