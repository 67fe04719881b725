/*
 * Turns a deck's cards into TOML text that the description reader can turn back into the same
 * cards. One Writer holds a reference to the cards and a growing output string; its section
 * methods run in a fixed order and append to that string through a few small helpers. Numbers keep
 * the spelling they had on the deck where they have one. What a section already implies, such as
 * an option set by the presence of rings, is left out, and cards whose exact text was kept go into
 * a last [cards] section.
 */
#include "Describe.h"

#include <cmath>
#include <cstdio>

#include "CardText.h"
#include "OptionNames.h"
#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

std::string tomlString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

namespace {

// The text is preferred over the value because it is the spelling on the deck; 0.30 must not come
// back as 0.3. Only a number without text, such as a computed one, gets its digits from freeToken.
std::string num(const Number& n, bool integer) {
  if (!n.text.empty()) return n.text;
  return freeToken(n, integer);
}

// The range is half open and stops at the end of `v`, so a short card gives a short array: with
// four values on a card, 1 to 7 writes the three that are there.
std::string numbers(const std::vector<Number>& v, size_t from, size_t to, bool integer) {
  std::string s = "[";
  for (size_t i = from; i < to && i < v.size(); ++i) {
    if (i > from) s += ", ";
    s += num(v[i], integer);
  }
  return s + "]";
}

class Writer {
 public:
  explicit Writer(const DeckCards& d) : d_(d) {}

  std::string text(const std::string& deckName) {
    out_ = "# The run description of " + deckName + ", made by kestravon-deck --describe.\n" +
           "# `kestravon-deck` writes the same deck from it, card for card.\n";
    run();
    site();
    sources();
    rings();
    receptors();
    met();
    cards();
    return out_;
  }

 private:
  const DeckCards& d_;
  std::string out_;

  void line(const std::string& s) { out_ += s + '\n'; }
  void key(const std::string& k, const std::string& v) { line(k + " = " + v); }
  void section(const std::string& name) { line("\n[" + name + "]"); }

  const Number& control(ControlValue v) const { return d_.control.values.at(v); }

  // The value of an option as a description names it.
  std::string optionValue(const OptionName& o, int32_t v) const {
    if (o.kind == OptionKind::kLevel) {
      if (v < 0 || v > 5) {
        throw ToolError{"option " + std::to_string(o.number) + " is " + std::to_string(v) +
                        "; the complex-terrain option takes 0 to 5"};
      }
      return std::to_string(v);
    }
    if (v != 0 && v != 1) {
      throw ToolError{"option " + std::to_string(o.number) + " is " + std::to_string(v) +
                      "; a description names only the values 0 and 1"};
    }
    // A switch is true at 1; the other kind is inverted, so 1 becomes false and 0 becomes true.
    // readOptions in the description reader applies the same rule backwards.
    return (v == 1) == (o.kind == OptionKind::kSwitch) ? "true" : "false";
  }

  // What the rest of the description says about an option that a section implies.
  int32_t implied(OptionSource s) const {
    switch (s) {
      case OptionSource::kMetCards:
        return d_.met.empty() ? 0 : 1;
      case OptionSource::kUserList:
        return d_.significant ? 1 : 0;
      case OptionSource::kRings:
        return d_.ring ? 1 : 0;
      case OptionSource::kSegment:
        return d_.segment ? 1 : 0;
      case OptionSource::kValley:
        return d_.valley ? 1 : 0;
      // The cards carry no file names, so options that depend on a named file count as implied 0
      // here, and a 1 is written out by name.
      default:
        return 0;
    }
  }

  void options(std::string_view table) {
    for (const OptionName& o : kOptionNames) {
      if (o.table != table) continue;
      const int32_t v = d_.option(o.number);
      const std::string value = optionValue(o, v);
      // An option without a source has nothing to imply it, so it is written even at 0. One with a
      // source is written only where it departs from what its section says.
      if (o.source != OptionSource::kNone && v == implied(o.source)) continue;
      key(std::string(o.key), value);
    }
  }

  void run() {
    section("run");
    line("title = [");
    for (const std::string& t : d_.title) line("  " + tomlString(t) + ",");
    line("]");
    const int32_t IPOL = d_.controlValue(kIPOL);
    if (IPOL != 3 && IPOL != 4) {
      throw ToolError{"the control card gives IPOL = " + std::to_string(IPOL) +
                      "; the pollutant is 3 (SO2) or 4 (PART)"};
    }
    key("pollutant", IPOL == 3 ? "\"SO2\"" : "\"PART\"");
    key("year", num(control(kIYR), true));
    key("start_day", num(control(kJDAY), true));
    key("start_hour", num(control(kIHSTRT), true));
    key("periods", num(control(kNPER), true));
    key("averaging_hours", num(control(kNAVG), true));
    key("significant_sources", num(control(kNSIGP), true));
    key("fifth_average_hours", num(control(kNAV5), true));
    key("half_life_s", num(control(kHAFLIF), false));
    const auto& p = d_.parameters.values;
    if (!p.empty()) key("anemometer_height_m", num(p[0], false));
    // Slices of the parameter card: value 0 is the anemometer height, 1 to 6 the exponents, 7 to
    // 12 the factors, 13 the minimum plume height. readParameters joins them in the same order,
    // and each test on the size lets a card that stops early leave the later keys out.
    if (p.size() > 1) key("wind_exponents", numbers(p, 1, 7, false));
    if (p.size() > 7) key("terrain_factors", numbers(p, 7, 13, false));
    if (p.size() > 13) key("min_plume_height_m", num(p[13], false));
    // Value 0 is the count of sources and is not written, since the reader counts the list again.
    if (d_.significant) key("significant_list", numbers(d_.significant->values, 1, 26, true));
    if (d_.segment) {
      const auto& s = d_.segment->values;
      key("segment",
          "{ completed_days = " + num(s.at(0), true) + ", last_day = " + num(s.at(1), true) + " }");
    }
    // These keys must come before the [run.pages] header, as TOML gives each key to the last
    // header above it.
    options("");
    section("run.pages");
    options("pages");
    bool files = false;
    for (const OptionName& o : kOptionNames)
      files = files || (o.table == "files" && d_.option(o.number) != 0);
    if (files) {
      section("run.files");
      options("files");
    }
  }

  // A factor of the control card by the name of its unit when it is one of the two, else as the
  // factor itself.
  void unit(const Number& factor, const char* unitKey, const char* factorKey,
            std::pair<const char*, const char*> first, std::pair<const char*, const char*> second) {
    // The match is on the text, not on the value: a factor spelled 1.00 equals 1.0 but is written
    // as the factor itself, because the unit name would read back as 1.0.
    for (const auto& [text, name] : {first, second}) {
      if (factor.text == text) {
        key(unitKey, std::string("\"") + name + "\"");
        return;
      }
    }
    key(factorKey, num(factor, false));
  }

  void site() {
    section("site");
    unit(control(kFACT), "unit", "length_to_km", {"1.0", "km"}, {"0.001", "m"});
    unit(control(kHCONV), "height_unit", "height_to_m", {"1.0", "m"}, {"0.3048", "ft"});
  }

  void exact(const ExactCards& e, const char* name = "card") {
    if (e.empty()) return;
    if (e.size() == 1) {
      key(name, tomlString(e.front()));
      return;
    }
    line(std::string(name) + " = [");
    for (const std::string& l : e) line("  " + tomlString(l) + ",");
    line("]");
  }

  void sources() {
    static const char* const kKeys[8] = {
        "x", "y", "so2_gs", "part_gs", "height_m", "temperature_k", "diameter_m", "velocity_ms"};
    for (const SourceCard& s : d_.sources) {
      line("\n[[source]]");
      key("name", tomlString(s.name));
      for (size_t i = 0; i < 8; ++i) key(kKeys[i], num(s.fields[i], false));
      key("elevation", num(s.SELEV, false));
      exact(s.exact);
    }
  }

  void rings() {
    if (!d_.ring) return;
    section("rings");
    const auto& v = d_.ring->values;
    key("radii", numbers(v, 0, 5, false));
    // The centre is written only from a card with the full count of ring values; the reader in
    // turn puts a centre on the card only when the key is there.
    if (v.size() == kRingValues) key("centre", numbers(v, 5, 7, false));
    if (d_.elevations.empty()) return;
    line("# one row per azimuth, 10 to 360 degrees; one elevation per ring");
    line("elevations = [");
    for (const ElevationCard& e : d_.elevations) {
      line("  " + numbers(e.ZG, 0, e.ZG.size(), false) + ",");
    }
    line("]");
  }

  void receptors() {
    for (const ReceptorCard& r : d_.receptors) {
      line("\n[[receptor]]");
      key("name", tomlString(r.name));
      key("x", num(r.XR, false));
      key("y", num(r.YR, false));
      key("height_m", num(r.ZR, false));
      key("elevation", num(r.ZG, false));
      exact(r.exact);
    }
  }

  void met() {
    if (!d_.identifiers && d_.met.empty() && !d_.valley) return;
    section("met");
    if (d_.identifiers) {
      const auto& v = d_.identifiers->values;
      key("surface_station", num(v.at(0), true));
      key("surface_year", num(v.at(1), true));
      key("mixing_station", num(v.at(2), true));
      key("mixing_year", num(v.at(3), true));
    }
    if (!d_.met.empty()) {
      static const char* const kKeys[kMetCardValues] = {
          "year",     "day",           "hour",          "class",
          "speed_ms", "temperature_k", "direction_deg", "mixing_height_m"};
      line("cards = [");
      for (const MetCard& m : d_.met) {
        std::string s = "  {";
        const auto& v = m.card.values;
        for (size_t i = 0; i < v.size(); ++i) {
          // A year spelled like the control card's is dropped, since the reader fills a missing
          // year from [run]. The comparison is on the text, so a different spelling of the same
          // year is kept.
          if (i == 0 && v[0].text == control(kIYR).text) continue;
          // The opening text is three characters long, so a longer string means a key came before
          // and a comma is due.
          s += std::string(s.size() > 3 ? ", " : " ") + kKeys[i] + " = " +
               num(v[i], kMetCardIntegers[i]);
        }
        if (m.card.exact.size() == 1) s += ", card = " + tomlString(m.card.exact.front());
        line(s + " },");
      }
      line("]");
      for (const MetCard& m : d_.met) {
        if (m.card.exact.size() > 1) {
          throw ToolError{m.where + ": a meteorological card on more than one line"};
        }
      }
    }
    if (d_.valley) {
      section("met.valley");
      key("temperature_k", num(d_.valley->TVAL, false));
      key("directions_deg", numbers(d_.valley->WDIR, 0, d_.valley->WDIR.size(), false));
    }
  }

  void cards() {
    std::vector<std::pair<const char*, const ExactCards*>> texts;
    // These two locals must outlive `texts`, which holds pointers to them. An end card with the
    // plain key is standard and leaves its entry empty.
    ExactCards sourceEnd, receptorEnd;
    if (d_.sourceEnd != "ENDP") sourceEnd = {d_.sourceEnd};
    if (d_.receptorEnd != "ENDR") receptorEnd = {d_.receptorEnd};
    texts.emplace_back("control", &d_.control.exact);
    texts.emplace_back("options", &d_.options.exact);
    texts.emplace_back("parameters", &d_.parameters.exact);
    texts.emplace_back("end_of_sources", &sourceEnd);
    if (d_.significant) texts.emplace_back("significant", &d_.significant->exact);
    if (d_.identifiers) texts.emplace_back("identifiers", &d_.identifiers->exact);
    if (d_.ring) texts.emplace_back("ring", &d_.ring->exact);
    texts.emplace_back("end_of_receptors", &receptorEnd);
    if (d_.segment) texts.emplace_back("segment", &d_.segment->exact);
    if (d_.valley) texts.emplace_back("valley", &d_.valley->exact);
    texts.emplace_back("after", &d_.after);
    bool elevations = false;
    for (const ElevationCard& e : d_.elevations) elevations = elevations || !e.exact.empty();
    bool any = elevations;
    for (const auto& t : texts) any = any || !t.second->empty();
    if (!any) return;
    section("cards");
    line("# cards exactly as they stand on the deck, where the standard layout differs");
    for (const auto& [name, e] : texts) exact(*e, name);
    if (!elevations) return;
    section("cards.elevations");
    for (const ElevationCard& e : d_.elevations) {
      // The key is the card's azimuth number, not degrees: number 9 is 90 degrees.
      if (!e.exact.empty()) key(std::to_string(e.IAZ), tomlString(e.exact.front()));
    }
  }
};

}  // namespace

std::string describeCards(const DeckCards& d, const std::string& deckName) {
  return Writer(d).text(deckName);
}

}  // namespace kvdeck
