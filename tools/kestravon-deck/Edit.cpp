#include "Edit.h"

#include <algorithm>
#include <array>
#include <utility>

#include "CardText.h"
#include "Description.h"
#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

namespace {

// The fields of a source card an edit may set, by their description key.
constexpr std::array<std::pair<std::string_view, int>, 9> kSourceFields{{
    {"x", 0},
    {"y", 1},
    {"so2_gs", 2},
    {"part_gs", 3},
    {"height_m", 4},
    {"temperature_k", 5},
    {"diameter_m", 6},
    {"velocity_ms", 7},
    {"elevation", -1},  // SELEV
}};

// The files a study keeps and the options that write them.
constexpr std::array<std::pair<std::string_view, int>, 4> kOutputOptions{{
    {"partial", 21},
    {"hourly", 22},
    {"period", 23},
    {"cards", 24},
}};

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

Number computedNumber(double v, const std::string& where) {
  Number n;
  n.value = v;
  n.where = where;
  return n;
}

Number wholeNumber(int64_t v, const std::string& where) {
  Number n = computedNumber(static_cast<double>(v), where);
  n.text = std::to_string(v);
  return n;
}

// Changes values of a free-format statement. A statement on one card whose text is its standard
// layout followed by more (a remark) keeps that remark; otherwise the card is written in its
// standard layout.
template <class Change>
void editFree(FreeCard& c, size_t count, const bool* integer, Change change) {
  FreeCard before = c;
  before.exact.clear();
  const std::vector<std::string> old = freeCards(before, count, integer);
  change(c.values);
  if (c.exact.empty()) return;
  std::string remark;
  if (c.exact.size() == 1 && old.size() == 1 && c.exact[0].rfind(old[0], 0) == 0 &&
      c.exact[0].size() > old[0].size() && c.exact[0][old[0].size()] == ' ') {
    remark = c.exact[0].substr(old[0].size());
  }
  c.exact.clear();
  if (remark.empty()) return;
  const std::vector<std::string> now = freeCards(c, count, integer);
  if (now.size() == 1 && now[0].size() + remark.size() <= 80) c.exact = {now[0] + remark};
}

// Sets value `i` of a statement, the values before it given as they were or as 0.
void setValue(std::vector<Number>& v, size_t i, Number n) {
  while (v.size() <= i) v.push_back(wholeNumber(0, n.where));
  v[i] = std::move(n);
}

void refuseWhatAStudyCannotVary(const DeckCards& d, const std::string& where) {
  const std::array<std::pair<int, const char*>, 4> refused{{
      {5, "meteorology on cards"},
      {27, "valley screening"},
      {20, "a segmented run"},
      {6, "hourly emissions"},
  }};
  for (const auto& [o, why] : refused) {
    if (d.option(o) != 0) {
      throw ToolError{where + ": option " + std::to_string(o) + " is set (" + why +
                      "): a study runs each year from its met file; clear it"};
    }
  }
}

// The year on the control card; a run of the whole of its year gets the days of the new one,
// and a run that would go past the end of the new year is refused.
void editYear(DeckCards& d, const Number& year, const std::string& where) {
  const int y = static_cast<int>(year.value);
  const int64_t NAVG = d.controlValue(kNAVG);
  const int64_t JDAY = d.controlValue(kJDAY), IHSTRT = d.controlValue(kIHSTRT);
  const int64_t hours = d.controlValue(kNPER) * NAVG;
  const bool wholeYear =
      JDAY == 1 && IHSTRT <= 1 && (hours == 365 * 24 || hours == 366 * 24) && 24 % NAVG == 0;
  const int64_t yearHours = int64_t{daysOfYear(y)} * 24;
  if (!wholeYear && (JDAY - 1) * 24 + std::max<int64_t>(IHSTRT - 1, 0) + hours > yearHours) {
    throw ToolError{where + ": the run's " + std::to_string(d.controlValue(kNPER)) +
                    " periods from day " + std::to_string(JDAY) + " go past the end of " +
                    std::to_string(y) + " (" + std::to_string(daysOfYear(y)) + " days)"};
  }
  editFree(d.control, kControlValues, kControlIntegers, [&](std::vector<Number>& v) {
    setValue(v, kIYR, wholeNumber(y % 100, where));
    if (wholeYear) setValue(v, kNPER, wholeNumber(yearHours / NAVG, where));
  });
}

void editMet(DeckCards& d, const std::string& path, const std::optional<Number>& year,
             const std::string& where) {
  const kv::MetFileHeader h = readMetHeader(path, where);
  if (year && (h.ISFYF != static_cast<int>(year->value) % 100 ||
               h.IMXYF != static_cast<int>(year->value) % 100)) {
    throw ToolError{where + ": the header of " + path + " carries the years " +
                    std::to_string(h.ISFYF) + " and " + std::to_string(h.IMXYF) + ", not " +
                    std::to_string(static_cast<int>(year->value) % 100)};
  }
  if (!d.identifiers) d.identifiers = FreeCard{};
  editFree(*d.identifiers, 4, kIdentifierIntegers, [&](std::vector<Number>& v) {
    const std::array<int32_t, 4> ids{h.ISFCF, h.ISFYF, h.IMXF, h.IMXYF};
    for (size_t i = 0; i < 4; ++i) setValue(v, i, wholeNumber(ids[i], where));
  });
}

void editOutputs(DeckCards& d, Section& top) {
  const toml::array* a = top.array("outputs");
  if (!a) return;
  std::array<bool, 4> kept{};
  for (const toml::node& n : *a) {
    const auto it = std::find_if(kOutputOptions.begin(), kOutputOptions.end(), [&](const auto& o) {
      return n.is_string() && o.first == n.as_string()->get();
    });
    if (it == kOutputOptions.end()) {
      throw ToolError{top.file().at(n) +
                      ": outputs: each is one of partial, hourly, period, cards"};
    }
    kept[static_cast<size_t>(it - kOutputOptions.begin())] = true;
  }
  const std::string where = top.where("outputs");
  editFree(d.options, kOptionCount, kOptionIntegers, [&](std::vector<Number>& v) {
    for (size_t k = 0; k < kOutputOptions.size(); ++k) {
      setValue(v, static_cast<size_t>(kOutputOptions[k].second - 1),
               wholeNumber(kept[k] ? 1 : 0, where));
    }
  });
}

// The field of the deck's pollutant on a source card.
int rateField(const DeckCards& d, const std::string& where) {
  const int32_t IPOL = d.controlValue(kIPOL);
  if (IPOL != 3 && IPOL != 4) {
    throw ToolError{where + ": IPOL is " + std::to_string(IPOL) +
                    ": no pollutant whose rate could be set; give so2_gs or part_gs"};
  }
  return IPOL == 3 ? 2 : 3;
}

Number& field(SourceCard& s, int i) {
  return i < 0 ? s.SELEV : s.fields[static_cast<size_t>(i)];
}

// A changed value must fit its columns: the card is written again in its standard layout.
void setField(SourceCard& s, int i, double value, const std::string& where) {
  Number& n = field(s, i);
  n = computedNumber(value, where);
  const bool fits = i < 0 ? fixedField(n, 4, 0).has_value() : fixedField(n, 8, 2).has_value();
  if (!fits) {
    throw ToolError{where + ": " + std::to_string(value) + " does not fit in the " +
                    (i < 0 ? "4" : "8") + " columns of its field on the source card"};
  }
  s.exact.clear();
}

size_t sourceIndex(const DeckCards& d, Entry& e) {
  const std::string where = e.whereKey("source");
  if (e.isNumber("source")) {
    const Number n = *e.number("source");
    if (n.value < 1 || n.value > static_cast<double>(d.sources.size()) ||
        n.value != static_cast<double>(static_cast<int64_t>(n.value))) {
      throw ToolError{where + ": source " + n.text + ": the deck has " +
                      std::to_string(d.sources.size()) + " sources"};
    }
    return static_cast<size_t>(n.value) - 1;
  }
  const auto name = e.text("source");
  if (!name) throw ToolError{e.where() + ": needs source, the source's name or number"};
  std::vector<size_t> hits;
  std::string names;
  for (size_t i = 0; i < d.sources.size(); ++i) {
    if (trimmed(d.sources[i].name) == trimmed(*name)) hits.push_back(i);
    names += (names.empty() ? "" : ", ") + trimmed(d.sources[i].name);
  }
  if (hits.empty()) {
    throw ToolError{where + ": no source named '" + *name + "' in the deck (sources: " + names +
                    ")"};
  }
  if (hits.size() > 1) {
    throw ToolError{where + ": " + std::to_string(hits.size()) + " sources are named '" + *name +
                    "': give the number instead"};
  }
  return hits.front();
}

void editSource(DeckCards& d, Entry& e) {
  std::vector<std::string> known{"source", "rate_gs", "rate_factor"};
  for (const auto& f : kSourceFields) known.emplace_back(f.first);
  e.onlyKeys(known);
  SourceCard& s = d.sources[sourceIndex(d, e)];
  bool any = false;
  for (const auto& [key, i] : kSourceFields) {
    if (auto v = e.number(std::string(key))) {
      setField(s, i, v->value, e.whereKey(std::string(key)));
      any = true;
    }
  }
  for (const char* key : {"rate_gs", "rate_factor"}) {
    if (auto v = e.number(key)) {
      const int i = rateField(d, e.whereKey(key));
      const double rate =
          std::string_view(key) == "rate_gs" ? v->value : field(s, i).value * v->value;
      setField(s, i, rate, e.whereKey(key));
      any = true;
    }
  }
  if (!any) throw ToolError{e.where() + ": nothing to change: give a field such as height_m"};
}

}  // namespace

int daysOfYear(int year) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return leap ? 366 : 365;
}

void editDeck(DeckCards& d, const TomlFile& edits) {
  Section top(edits, edits.root(), "");
  refuseWhatAStudyCannotVary(d, edits.path());
  const std::optional<Number> year = top.integer("year");
  if (year) {
    if (year->value < 1 || year->value > 9999) {
      throw ToolError{top.where("year") + ": the year with its century is wanted"};
    }
    editYear(d, *year, top.where("year"));
  }
  if (auto met = top.text("met")) editMet(d, *met, year, top.where("met"));
  editOutputs(d, top);
  if (auto factor = top.number("emission_factor")) {
    if (factor->value < 0) throw ToolError{top.where("emission_factor") + ": must not be negative"};
    const std::string where = top.where("emission_factor");
    const int i = d.sources.empty() ? 2 : rateField(d, where);
    for (SourceCard& s : d.sources) setField(s, i, field(s, i).value * factor->value, where);
  }
  if (const toml::array* sources = top.array("source")) {
    for (size_t k = 0; k < sources->size(); ++k) {
      const toml::node& n = *sources->get(k);
      const std::string what = "[[source]] " + std::to_string(k + 1);
      if (!n.is_table()) throw ToolError{edits.at(n) + ": " + what + ": must be a table"};
      Entry e = entryOf(Section(edits, *n.as_table(), what), what);
      editSource(d, e);
    }
  }
  top.finish();
}

}  // namespace kvdeck
