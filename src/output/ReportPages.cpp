#include "output/ReportPages.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace kv {

namespace {

// The rank numbers printed over the bands' columns.
constexpr std::array<int32_t, kMaxSignificant> kRankNumbers = [] {
  std::array<int32_t, kMaxSignificant> a{};
  for (int32_t j = 0; j < kMaxSignificant; ++j) a[static_cast<size_t>(j)] = j + 1;
  return a;
}();

std::string_view flag(const Receptor& r, size_t n) {
  return std::string_view(&r.RFLAG[n], 1);
}

}  // namespace

void printTitleLines(const Run& run, PrintFile& print) {
  static const RecordLayout L1("('1',20A4/1X,20A4/1X,20A4)");
  const auto& TITLE = run.config.TITLE;
  print.write(L1, {OutItem::texts(std::string_view(TITLE.data(), TITLE.size()), 4)});
}

void printBand(const Run& run, PrintFile& print, const ContributionTable& C,
               const ReceptorValues& total, int32_t first, int32_t last, bool withRankLine) {
  static const RecordLayout L9("('0',T5,'RANK')");
  static const RecordLayout L10("('+',T12,10(I3,7X))");
  static const RecordLayout L11(
      "('+',T113,'TOTAL     TOTAL'/1X,T113,'SIGNIF    ALL POINT'/1X,T113,'POINT     SOURCES'/1X,"
      "'SOURCE #')");
  static const RecordLayout L12("(1X,'SOURCE #',T12,10(I3,7X))");
  static const RecordLayout L13("(1X,'RECEP #')");
  static const RecordLayout L14("(1X,I3,2A1,6P,10F10.3)");
  static const RecordLayout L15("('+',T109,6P,2F10.3)");

  const size_t count = static_cast<size_t>(last - first + 1);
  const std::span<const int32_t> ranks(&kRankNumbers[static_cast<size_t>(first - 1)], count);
  const std::span<const int32_t> sources(&run.sources.IMPS(first), count);
  // Only the band that reaches the last significant source carries the totals.
  const bool withTotals = last == run.sources.NSIGP;

  if (withRankLine) print.write(L9, {});
  print.write(L10, {ranks});
  if (withTotals) {
    print.write(L11, {});
    print.write(L10, {sources});
  } else {
    print.write(L12, {sources});
  }
  print.write(L13, {});
  for (int32_t IR = 1; IR <= run.receptors.NREC; ++IR) {
    const Receptor& r = run.receptors.rec(IR);
    print.write(L14, {IR, flag(r, 0), flag(r, 1),
                      OutItem::strided(&C(IR, first), count, ContributionTable::stride())});
    if (withTotals) print.write(L15, {C(IR, kContrColumns), total(IR)});
  }
}

void printSummaryHeading(PrintFile& print) {
  static const RecordLayout L18(
      "('0',T7,'RECEPTOR',T23,'EAST',T33,'NORTH',T43,'RECEPTOR HT',T61,'RECEPTOR',T78,"
      "'TOTAL FROM',T93,'TOTAL FROM',T106,'CONCENTRATION'/' ',T7,'NO. NAME',T22,'COORD',T33,"
      "'COORD',T44,'ABV GRD (M)',T59,'GRD-LVL ELEV',T77,'SIGNIF POINT',T93,'ALL SOURCES',T111,"
      "'RANK'/' ',T58,'(USER HT UNITS)',T80,'SOURCES'//)");
  print.write(L18, {});
}

void printSummaryLines(const Run& run, PrintFile& print, const ContributionTable& C,
                       const ReceptorValues& total, const ReceptorRanks& IRANK) {
  static const RecordLayout L19("(' ',I8,2A1,2X,2A4,2F10.2,F12.1,F20.1,6P,2F15.4,I15)");
  for (int32_t IR = 1; IR <= run.receptors.NREC; ++IR) {
    const Receptor& r = run.receptors.rec(IR);
    print.write(L19, {IR, flag(r, 0), flag(r, 1),
                      OutItem::texts(std::string_view(r.RNAME.data(), r.RNAME.size()), 4), r.XR,
                      r.YR, r.ZR, r.ZG, C(IR, kContrColumns), total(IR), IRANK(IR)});
  }
}

void rankReceptors(std::span<const float> S, ReceptorRanks& IRANK) {
  // Sorting the receptor numbers by descending value, equal values by receptor number, gives the
  // ranks of the repeated maximum search in n log n instead of n squared comparisons. A value the
  // search could never choose (not above its starting maximum of -1.0, or not a number) is kept
  // out of the value comparison and ranked after all others; concentrations never are such.
  std::array<int16_t, kMaxReceptors> order;
  const size_t n = std::min(S.size(), order.size());
  std::iota(order.begin(), order.begin() + static_cast<ptrdiff_t>(n), int16_t{0});
  std::sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(n), [&](int16_t a, int16_t b) {
    const float va = S[static_cast<size_t>(a)], vb = S[static_cast<size_t>(b)];
    const bool ra = va > -1.0f, rb = vb > -1.0f;
    if (ra != rb) return ra;
    if (ra && va != vb) return va > vb;
    return a < b;
  });
  for (size_t k = 0; k < n; ++k) {
    IRANK(order[k] + 1) = static_cast<int32_t>(k + 1);
  }
}

}  // namespace kv
