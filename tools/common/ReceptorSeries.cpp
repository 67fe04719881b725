#include "common/ReceptorSeries.h"

#include <map>

#include "common/Calendar.h"
#include "common/DesignValues.h"
#include "common/ResultFiles.h"

namespace kvtool {

namespace {

// The receptors (0-based) in the order asked for.
std::vector<size_t> chosenReceptors(const RunDeck& deck, const std::vector<std::string>& names) {
  std::vector<size_t> out;
  if (names.empty()) {
    for (size_t j = 0; j < deck.receptors.size(); ++j) out.push_back(j);
    return out;
  }
  for (const std::string& n : names) {
    std::vector<size_t> found;
    for (size_t j = 0; j < deck.receptors.size(); ++j) {
      if (deck.receptors[j].name == n) found.push_back(j);
    }
    if (found.size() != 1) {
      throw ToolError("the deck has " + std::string(found.empty() ? "no" : "more than one") +
                      " receptor named " + n);
    }
    out.push_back(found[0]);
  }
  return out;
}

}  // namespace

std::string receptorSeriesCsv(const RunDeck& deck, const ConcentrationSeries& hourly, int32_t year,
                              const SeriesRequest& request) {
  const int32_t H = request.hours;
  if (H < 1 || 24 % H != 0) {
    throw ToolError("a block of " + std::to_string(H) + " hours does not divide the day");
  }
  const std::vector<size_t> chosen = chosenReceptors(deck, request.receptors);
  // The records of each block: day number x 24 / H + block of the day -> record indices.
  const int64_t jan1 = dayNumber({year, 1, 1});
  std::map<int64_t, std::vector<size_t>> blocks;
  for (size_t k = 0; k < hourly.records(); ++k) {
    const HourStamp& s = hourly.stamps[k];
    const int64_t day = jan1 + s.JDAY - 1;
    blocks[day * (24 / H) + (s.IHR - 1) / H].push_back(k);
  }
  std::string out = "date,hour";
  if (request.wide) {
    for (const size_t j : chosen) out += "," + csvField(deck.receptors[j].name);
  } else {
    out += ",receptor,value";
  }
  out += "\n";
  for (const auto& [block, records] : blocks) {
    if (records.size() != static_cast<size_t>(H)) continue;
    const int64_t day = block / (24 / H);
    const std::string when =
        dateText(dateOfDayNumber(day)) + "," + std::to_string((block % (24 / H) + 1) * H);
    auto value = [&](size_t j) {
      float sum = 0;
      for (const size_t k : records) {
        const float g = hourly.at(k, static_cast<int32_t>(j + 1));
        if (notEvaluated(g)) return std::string();
        sum += toMicrograms(g);
      }
      return shortest(H == 1 ? sum : sum / static_cast<float>(H));
    };
    if (request.wide) {
      out += when;
      for (const size_t j : chosen) out += "," + value(j);
      out += "\n";
    } else {
      for (const size_t j : chosen) {
        out += when + "," + csvField(deck.receptors[j].name) + "," + value(j) + "\n";
      }
    }
  }
  return out;
}

}  // namespace kvtool
