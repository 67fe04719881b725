#pragma once
// What the hourly and the averaging-period pages share: the title lines, the bands of
// significant-source contributions, the summary lines and the ranking of the receptors.
#include <cstdint>
#include <span>
#include <string_view>

#include "records/PrintFile.h"
#include "run/Run.h"

namespace kv {

using ContributionTable = Table2<float, kMaxReceptors, kContrColumns>;
using ReceptorValues = Table1<float, kMaxReceptors>;
using ReceptorRanks = Table1<int32_t, kMaxReceptors>;

// The pollutant's label on the report pages. Unlike the input pages (PNAME, with the digit zero)
// it is spelt with the letter O.
constexpr std::string_view pagePollutantName(int32_t IPOL) {
  return IPOL == 4 ? "PART" : "SO2 ";
}

// The ranks covered by each band of contribution columns: 1 to 10, 11 to 20, 21 to 25.
constexpr int32_t kBandWidth = 10;

// The three title cards, the first on a new page.
void printTitleLines(const Run& run, PrintFile& print);

// One band of significant-source columns, ranks `first` to `last`: the rank numbers (over the
// "RANK" line, which the hourly pages print here and the period pages in their heading), the
// source numbers, and one line per receptor. The last band also carries the significant-source
// total (column 26 of C) and the all-source total, printed over the receptor's line.
void printBand(const Run& run, PrintFile& print, const ContributionTable& C,
               const ReceptorValues& total, int32_t first, int32_t last, bool withRankLine);

// The column headings of a summary page.
void printSummaryHeading(PrintFile& print);
// One summary line per receptor, with its rank in IRANK.
void printSummaryLines(const Run& run, PrintFile& print, const ContributionTable& C,
                       const ReceptorValues& total, const ReceptorRanks& IRANK);

// IRANK(IR) = the rank of S(IR) among S(1..NREC), NREC = S.size(), 1 the highest. The ranks are
// those of a repeated search for the strict maximum from a running maximum of -1.0: equal values
// take consecutive ranks in increasing receptor number, and no rank is shared.
void rankReceptors(std::span<const float> S, ReceptorRanks& IRANK);

}  // namespace kv
