#include "CardText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/TableText.h"
#include "input/CardLayouts.h"
#include "run/Options.h"

namespace kvdeck {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string withoutPlus(const std::string& s) {
  return !s.empty() && s[0] == '+' ? s.substr(1) : s;
}

std::string fixedDecimals(double v, int decimals) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::optional<std::string> rightAligned(const std::string& s, int w) {
  if (s.size() > static_cast<size_t>(w)) return std::nullopt;
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

std::string fieldOrFail(const Number& n, int w, int d) {
  const auto s = fixedField(n, w, d);
  if (!s) {
    throw kvtool::ToolError{n.where + ": " + fixedDecimals(n.value, d) + " does not fit its " +
                            std::to_string(w) + " columns"};
  }
  return *s;
}

std::string padded(const std::string& s, size_t w) {
  return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

// The text of a value put into its field's columns on the card (after any blank columns).
void place(std::string& card, const kv::RecordLayout::Field& f, const std::string& text) {
  card = padded(card, static_cast<size_t>(f.first - 1)) + text;
}

void placeNumber(std::string& card, const kv::RecordLayout::Field& f, const Number& n) {
  place(card, f, fieldOrFail(n, f.width, f.decimals));
}

}  // namespace

bool isPlainInteger(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!isDigit(s[i])) return false;
  }
  return true;
}

bool isPlainDecimal(std::string_view s, bool exponent) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t intStart = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i == intStart) return false;
  if (i < s.size() && s[i] == '.') {
    const size_t fracStart = ++i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == fracStart) return false;
  }
  if (exponent && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t expStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    if (i == expStart) return false;
  }
  return i == s.size();
}

int decimalsNeeded(float f) {
  if (!std::isfinite(f)) return 0;
  for (int k = 0; k < 9; ++k) {
    if (std::strtof(fixedDecimals(f, k).c_str(), nullptr) == f) return k;
  }
  return 9;
}

std::optional<std::string> fixedField(const Number& n, int w, int d) {
  const std::string t = withoutPlus(n.text);
  if (d == 0 && isPlainInteger(t)) return rightAligned(t, w);
  int k = 0;
  if (isPlainDecimal(t, false)) {
    const size_t point = t.find('.');
    k = point == std::string::npos ? 0 : static_cast<int>(t.size() - point - 1);
  } else {
    // A computed number (a position from the map, a sampled elevation) takes the decimals it
    // needs as far as they fit with a blank before them, so that the fields stay apart.
    // The ten-column height fields show at least one decimal, as the decks do ("150.0").
    const float f = static_cast<float>(n.value);
    const int least = d == 0 && w > 5 ? 1 : d;
    for (int dec = std::max(decimalsNeeded(f), least); dec >= d; --dec) {
      std::string s = fixedDecimals(f, dec);
      // A value too small to show is a plain zero with the field's decimals.
      if (s.find_first_not_of("-0.") == std::string::npos) s = fixedDecimals(0.0, least);
      if (!s.empty() && s.find('.') == std::string::npos) s += '.';
      if (s.size() < static_cast<size_t>(w)) return rightAligned(s, w);
    }
    k = decimalsNeeded(f);
  }
  int decimals = std::max(k, d);
  // The narrow height and direction fields of the deck carry whole numbers as "300." and "10.".
  if (w <= 5 && std::fabs(n.value) < 1e15 && std::trunc(n.value) == n.value) decimals = 0;
  for (; decimals >= 0; --decimals) {
    std::string s = fixedDecimals(n.value, decimals);
    if (decimals == 0) s += '.';
    if (auto r = rightAligned(s, w)) return r;
  }
  // A field without decimals also reads a whole number without its point.
  if (d == 0) return rightAligned(fixedDecimals(n.value, 0), w);
  return std::nullopt;
}

std::optional<std::string> integerField(const Number& n, int w) {
  const std::string t = withoutPlus(n.text);
  if (isPlainInteger(t)) return rightAligned(t, w);
  return rightAligned(std::to_string(std::llround(n.value)), w);
}

std::string freeToken(const Number& n, bool integer) {
  const std::string t = withoutPlus(n.text);
  if (integer) return isPlainInteger(t) ? t : std::to_string(std::llround(n.value));
  if (isPlainInteger(t) || isPlainDecimal(t, true)) return t;
  const float f = static_cast<float>(n.value);
  return fixedDecimals(f, std::max(1, decimalsNeeded(f)));
}

const bool kControlIntegers[kControlValues] = {true, true, true,  true,  true, true,
                                               true, true, false, false, false};
const bool kOptionIntegers[kOptionCount] = {true, true, true, true, true, true, true, true, true,
                                            true, true, true, true, true, true, true, true, true,
                                            true, true, true, true, true, true, true, true, true};
const bool kParameterIntegers[kParameterValues] = {};
const bool kIdentifierIntegers[4] = {true, true, true, true};
const bool kRingIntegers[kRingValues] = {};
const bool kSegmentIntegers[2] = {true, true};
const bool kMetCardIntegers[kMetCardValues] = {true, false, true, true, false, false, false, false};

std::vector<std::string> freeCards(const FreeCard& c, size_t count, const bool* integer) {
  if (!c.exact.empty()) return c.exact;
  std::vector<std::string> tokens;
  for (size_t i = 0; i < c.values.size() && i < count; ++i) {
    tokens.push_back(freeToken(c.values[i], integer[i]));
  }
  // Values left out keep the model's initial ones: a slash ends the statement.
  if (c.values.size() < count) tokens.emplace_back("/");
  // A statement longer than a card continues on the next one.
  std::vector<std::string> lines(1);
  for (const std::string& t : tokens) {
    if (!lines.back().empty() && lines.back().size() + 1 + t.size() > 80) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += t;
  }
  return lines;
}

// Each card in the columns of the layout the model reads it with (input/CardLayouts.h).
std::string sourceCard(const SourceCard& s) {
  if (!s.exact.empty()) return s.exact.front();
  // 3A4 the name, then XS to VEXIT, then SELEV.
  static const auto f = kv::sourceCardLayout().firstRecordFields();
  std::string card = s.name;
  for (size_t i = 0; i < s.fields.size(); ++i) placeNumber(card, f.at(3 + i), s.fields[i]);
  placeNumber(card, f.at(11), s.SELEV);
  return card;
}

std::string receptorCard(const ReceptorCard& r) {
  if (!r.exact.empty()) return r.exact.front();
  // 2A4 the name, then XR, YR, ZR, ZG.
  static const auto f = kv::receptorCardLayout().firstRecordFields();
  std::string card = r.name;
  placeNumber(card, f.at(2), r.XR);
  placeNumber(card, f.at(3), r.YR);
  placeNumber(card, f.at(4), r.ZR);
  placeNumber(card, f.at(5), r.ZG);
  return card;
}

std::string elevationCard(const ElevationCard& e) {
  if (!e.exact.empty()) return e.exact.front();
  // IAZ, then one elevation per ring.
  static const auto f = kv::elevationCardLayout().firstRecordFields();
  Number iaz;
  iaz.value = e.IAZ;
  std::string card;
  place(card, f.at(0), *integerField(iaz, f.at(0).width));
  for (size_t j = 0; j < e.ZG.size(); ++j) placeNumber(card, f.at(1 + j), e.ZG[j]);
  // A card of fewer rings keeps the blank columns before the first elevation.
  return padded(card, static_cast<size_t>(f.at(1).first - 1));
}

std::string significantCard(const SignificantCard& s) {
  if (!s.exact.empty()) return s.exact.front();
  static const auto f = kv::significantListLayout().firstRecordFields();
  std::string card;
  for (size_t k = 0; k < s.values.size(); ++k) {
    const Number& n = s.values[k];
    const auto text = integerField(n, f.at(k).width);
    if (!text) throw kvtool::ToolError{n.where + ": does not fit the 3 columns of its field"};
    place(card, f.at(k), *text);
  }
  return card;
}

std::vector<std::string> valleyCards(const ValleyCards& v) {
  if (!v.exact.empty()) return v.exact;
  std::vector<std::string> lines{fieldOrFail(v.TVAL, 10, 0)};
  for (size_t i = 0; i < v.WDIR.size(); ++i) {
    if (i % 16 == 0) lines.emplace_back();
    lines.back() += fieldOrFail(v.WDIR[i], 5, 0);
  }
  return lines;
}

namespace {

void append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

std::vector<std::string> linesOf(const DeckCards& d) {
  std::vector<std::string> out;
  out.insert(out.end(), d.title.begin(), d.title.end());
  append(out, freeCards(d.control, kControlValues, kControlIntegers));
  append(out, freeCards(d.options, kOptionCount, kOptionIntegers));
  append(out, freeCards(d.parameters, kParameterValues, kParameterIntegers));
  for (const SourceCard& s : d.sources) out.push_back(sourceCard(s));
  out.push_back(d.sourceEnd);
  if (d.significant) out.push_back(significantCard(*d.significant));
  if (d.identifiers) append(out, freeCards(*d.identifiers, 4, kIdentifierIntegers));
  if (d.ring) append(out, freeCards(*d.ring, kRingValues, kRingIntegers));
  for (const ElevationCard& e : d.elevations) out.push_back(elevationCard(e));
  for (const ReceptorCard& r : d.receptors) out.push_back(receptorCard(r));
  out.push_back(d.receptorEnd);
  if (d.segment) append(out, freeCards(*d.segment, 2, kSegmentIntegers));
  for (const MetCard& m : d.met) append(out, freeCards(m.card, kMetCardValues, kMetCardIntegers));
  if (d.valley) append(out, valleyCards(*d.valley));
  append(out, d.after);
  return out;
}

template <class T>
void clearExact(T& t) {
  t.exact.clear();
}

}  // namespace

std::vector<std::string> deckLines(const DeckCards& d) {
  return linesOf(d);
}

std::vector<std::string> standardDeckLines(const DeckCards& d) {
  DeckCards s = d;
  clearExact(s.control);
  clearExact(s.options);
  clearExact(s.parameters);
  for (SourceCard& c : s.sources) clearExact(c);
  s.sourceEnd = "ENDP";
  if (s.significant) clearExact(*s.significant);
  if (s.identifiers) clearExact(*s.identifiers);
  if (s.ring) clearExact(*s.ring);
  for (ElevationCard& c : s.elevations) clearExact(c);
  for (ReceptorCard& c : s.receptors) clearExact(c);
  s.receptorEnd = "ENDR";
  if (s.segment) clearExact(*s.segment);
  for (MetCard& c : s.met) clearExact(c.card);
  if (s.valley) clearExact(*s.valley);
  return linesOf(s);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + '\n';
  return text;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

int32_t DeckCards::option(int n) const {
  const size_t i = static_cast<size_t>(n - 1);
  return i < options.values.size() ? static_cast<int32_t>(options.values[i].value) : 0;
}

int32_t DeckCards::controlValue(ControlValue v) const {
  return v < control.values.size() ? static_cast<int32_t>(this->control.values[v].value) : 0;
}

DeckShape shapeOf(const std::array<int32_t, kOptionCount>& IOPT) {
  // Each switch by the model's own test of it (the option table).
  const auto on = [&](int n) { return kv::optionSet(n, IOPT[static_cast<size_t>(n - 1)]); };
  DeckShape s;
  s.valley = on(27);
  s.significantList = on(7);
  s.identifiers = !s.valley && !on(5);
  s.rings = on(8);
  s.elevationCards = s.rings && on(1);
  s.segment = !s.valley && on(20);
  s.metCards = !s.valley && on(5);
  return s;
}

int64_t metCardsRead(const DeckCards& d) {
  const int64_t NAVG = d.controlValue(kNAVG);
  if (NAVG < 1 || NAVG > 24) return 0;
  const int64_t perDay = (24 + NAVG - 1) / NAVG;
  int64_t periods = d.controlValue(kNPER);
  if (d.segment && d.segment->values.size() == 2) {
    const int64_t IDAY = static_cast<int64_t>(d.segment->values[0].value);
    const int64_t IDAYS = static_cast<int64_t>(d.segment->values[1].value);
    periods -= IDAY * (24 / NAVG);
    periods = std::min(periods, std::max<int64_t>(1, IDAYS - (d.controlValue(kJDAY) - 1)) * perDay);
  }
  return std::max<int64_t>(1, periods) * NAVG;
}

}  // namespace kvdeck
