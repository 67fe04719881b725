#include "Description.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "CardText.h"
#include "Checks.h"
#include "CsvTable.h"
#include "OptionNames.h"
#include "Terrain.h"
#include "common/Site.h"
#include "common/TableText.h"
#include "records/MetRecords.h"
#include "records/RecordFile.h"

namespace kvdeck {

namespace {

using kvtool::ToolError;

Number literal(double v, const char* text, const std::string& where) {
  Number n;
  n.value = v;
  n.text = text;
  n.where = where;
  return n;
}

Number computed(double v, const std::string& where) {
  Number n;
  n.value = v;
  n.where = where;
  return n;
}

// A text for card columns: printable ASCII, at most `width` characters.
std::string cardText(const std::string& s, size_t width, const std::string& where,
                     const char* what) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) {
      throw ToolError{where + ": " + what +
                      " holds a character that is not printable ASCII; a "
                      "card column holds one such character"};
    }
  }
  if (s.size() > width) {
    throw ToolError{where + ": " + what + " '" + s + "' has " + std::to_string(s.size()) +
                    " characters; its columns hold " + std::to_string(width)};
  }
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool whole(const Number& n) {
  return std::trunc(n.value) == n.value;
}

struct Position {
  Number x, y;
};

// The ring receptors where the model puts them: azimuth 10 I degrees on ring J.
Position ringPoint(double radius, int I, const Position& centre) {
  const double A = I * 0.1745329;
  return {computed(radius * std::sin(A) + centre.x.value, centre.x.where),
          computed(radius * std::cos(A) + centre.y.value, centre.y.where)};
}

const std::vector<std::string> kSourceKeys = {
    "name",       "x",           "y",         "easting", "northing", "lat",
    "lon",        "so2_gs",      "part_gs",   "rate_gs", "height_m", "temperature_k",
    "diameter_m", "velocity_ms", "elevation", "card"};
const std::vector<std::string> kReceptorKeys = {"name", "x",   "y",        "easting",   "northing",
                                                "lat",  "lon", "height_m", "elevation", "card"};

class Builder {
 public:
  Builder(const TomlFile& f, bool anyReceptorCount) : file_(f), top_(f, f.root(), "") {
    units_.anyReceptorCount = anyReceptorCount;
  }

  Description build() {
    auto run = top_.table("run");
    if (!run) throw ToolError{file_.path() + ": the description needs a [run] table"};
    auto site = top_.table("site");
    readSite(site);
    if (site) site->finish();
    readRun(*run);
    run->finish();
    readSources();
    readMet();
    readOutputs();
    settleOptions();
    std::array<int32_t, kOptionCount> IOPT{};
    for (size_t i = 0; i < kOptionCount; ++i) IOPT[i] = static_cast<int32_t>(iopt_[i]);
    const DeckShape shape = shapeOf(IOPT);
    placeOptionCards(shape);
    readReceptors(shape);
    settleControl(shape);
    placeMet(shape);
    readCardTexts();
    top_.finish();
    units_.file = file_.path();
    checkCards(d_, units_, out_.warnings, out_.modelWarnings);
    out_.cards = d_;
    return out_;
  }

 private:
  const TomlFile& file_;
  Section top_;
  Description out_;
  DeckCards d_;
  CheckContext units_;
  Number FACT_, HCONV_;
  std::optional<kvtool::SiteFrame> frame_;  // where the deck lies, when [site] says
  std::unique_ptr<Terrain> terrain_;
  std::array<std::optional<Number>, kControlValues> control_;
  std::array<std::optional<int32_t>, kOptionCount> explicit_;
  std::array<std::string, kOptionCount> optionWhere_;
  std::array<int32_t, kOptionCount> iopt_{};
  std::vector<Number> parameters_;
  const toml::array* significantList_ = nullptr;
  std::string significantWhere_;
  std::optional<FreeCard> segment_;
  std::optional<std::array<std::optional<Number>, 4>> identifiers_;
  std::vector<MetCard> metCards_;
  std::optional<ValleyCards> valley_;
  std::optional<kv::MetFileHeader> metHeader_;

  bool elevationsNeeded() const {
    return explicit_[0].value_or(0) != 0 || explicit_[24].value_or(0) != 0;
  }

  std::string path(const std::string& name) const {
    const std::filesystem::path p(name);
    return p.is_absolute() ? name : (std::filesystem::path(file_.folder()) / p).string();
  }

  // A factor of the control card, given by the name of its unit or as the factor itself.
  struct UnitNames {
    const char* unitKey;
    const char* factorKey;
    const char* kind;
    const char* names[2];  // the first is the default
    const char* texts[2];  // the factor as the card gives it
    double values[2];
  };

  Number unitFactor(std::optional<Section>& s, const UnitNames& u, std::string& name) {
    name = u.names[0];
    if (!s) return literal(u.values[0], u.texts[0], file_.path() + ": [site] " + u.unitKey);
    auto unit = s->text(u.unitKey);
    auto factor = s->number(u.factorKey);
    if (unit && factor) {
      throw ToolError{s->where(u.factorKey) + ": give " + u.unitKey + " or " + u.factorKey};
    }
    if (factor) {
      name = factor->value == u.values[0]   ? u.names[0]
             : factor->value == u.values[1] ? u.names[1]
                                            : "";
      return *factor;
    }
    for (int i = 0; i < 2; ++i) {
      if (!unit || *unit == u.names[i]) {
        name = u.names[i];
        return literal(u.values[i], u.texts[i], s->where(u.unitKey));
      }
    }
    throw ToolError{s->where(u.unitKey) + ": the deck's " + u.kind + " unit is \"" + u.names[0] +
                    "\" or \"" + u.names[1] + "\" (or give " + u.factorKey + ")"};
  }

  // The length factor of the control card: the site's unit, or its length_to_km as written.
  Number lengthFactor(std::optional<Section>& s, const std::optional<kvtool::SiteTable>& site) {
    if (!site || !site->kmPerUnit) {
      units_.length = "km";
      return literal(1.0, "1.0", file_.path() + ": [site] unit");
    }
    if (const toml::node* factor = s->take("length_to_km")) {
      const Number n = *file_.number(*factor, site->unitWhere);
      units_.length = n.value == 1.0 ? "km" : n.value == 0.001 ? "m" : "";
      return n;
    }
    const bool km = *site->kmPerUnit == 1.0;
    units_.length = km ? "km" : "m";
    return literal(*site->kmPerUnit, km ? "1.0" : "0.001", site->unitWhere);
  }

  // [site]: the deck's units, the coordinate system and origin, the terrain model.
  void readSite(std::optional<Section>& s) {
    const std::string where = s ? s->where() : file_.path();
    std::optional<kvtool::SiteTable> site;
    if (s) {
      site = kvtool::siteTableOf(s->raw(), file_.path());
      for (const char* key : {"crs", "origin", "unit"}) s->take(key);
    }
    FACT_ = lengthFactor(s, site);
    HCONV_ = unitFactor(
        s, {"height_unit", "height_to_m", "height", {"m", "ft"}, {"1.0", "0.3048"}, {1.0, 0.3048}},
        units_.height);
    if (!(FACT_.value > 0) || !(HCONV_.value > 0)) {
      throw ToolError{where + ": the length and height factors must be above 0"};
    }
    if (!s) return;
    if (!site->crs.empty() || site->hasOrigin) frame_.emplace(*site, FACT_.value * 1000.0);
    if (auto t = s->text("terrain")) {
      terrain_ =
          std::make_unique<Terrain>(path(*t), s->where("terrain"), frame_ ? &*frame_ : nullptr);
    }
  }

  std::optional<Number> integerIn(Section& s, const char* key, int64_t lo, int64_t hi) {
    auto n = s.integer(key);
    if (n && (n->value < static_cast<double>(lo) || n->value > static_cast<double>(hi))) {
      throw ToolError{s.where(key) + ": " + n->text + " is out of range (" + std::to_string(lo) +
                      " to " + std::to_string(hi) + ")"};
    }
    return n;
  }

  void readTitle(Section& run) {
    const toml::node* t = run.take("title");
    if (!t) {
      throw ToolError{run.where() + ": needs title, one to three lines" + run.misspelt("title")};
    }
    std::vector<std::pair<std::string, std::string>> lines;
    if (t->is_string()) {
      lines.emplace_back(t->as_string()->get(), run.where("title"));
    } else if (const toml::array* a = t->as_array(); a && a->size() >= 1 && a->size() <= 3) {
      for (const toml::node& e : *a) {
        if (!e.is_string()) throw ToolError{file_.at(e) + ": [run] title: each line is a text"};
        lines.emplace_back(e.as_string()->get(), file_.at(e) + ": [run] title");
      }
    } else {
      throw ToolError{run.where("title") + ": one to three lines of text"};
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      d_.title[i] = cardText(lines[i].first, 80, lines[i].second, "the title line");
    }
  }

  void readRun(Section& run) {
    readTitle(run);
    auto pollutant = run.text("pollutant");
    if (!pollutant) {
      throw ToolError{run.where() + ": needs pollutant, \"SO2\" or \"PART\"" +
                      run.misspelt("pollutant")};
    }
    const std::string p = upper(*pollutant);
    if (p == "SO2" || p == "S02") {
      control_[kIPOL] = literal(3, "3", run.where("pollutant"));
    } else if (p == "PART") {
      control_[kIPOL] = literal(4, "4", run.where("pollutant"));
    } else {
      throw ToolError{run.where("pollutant") + ": \"SO2\" or \"PART\""};
    }
    control_[kIYR] = integerIn(run, "year", 0, 99);
    control_[kJDAY] = integerIn(run, "start_day", 1, 366);
    control_[kIHSTRT] = integerIn(run, "start_hour", 1, 24);
    control_[kNPER] = integerIn(run, "periods", 1, INT32_MAX);
    control_[kNAVG] = integerIn(run, "averaging_hours", 1, 24);
    // 0 to 25; the model takes a number below 0 as 0, no significant sources, and so does a
    // description (a deck that gives one is described and written again).
    const auto NSIGP = run.integer("significant_sources");
    control_[kNSIGP] =
        NSIGP && NSIGP->value < 0 ? NSIGP : integerIn(run, "significant_sources", 0, 25);
    control_[kNAV5] = integerIn(run, "fifth_average_hours", 0, INT32_MAX);
    control_[kHAFLIF] = run.number("half_life_s");
    if (control_[kHAFLIF] && control_[kHAFLIF]->value < 0) {
      throw ToolError{run.where("half_life_s") + ": a half-life is 0 (no loss) or more seconds"};
    }
    readParameters(run);
    readOptions(run);
    significantList_ = run.array("significant_list");
    significantWhere_ = run.where("significant_list");
    if (auto s = run.table("segment")) {
      FreeCard c;
      for (const char* key : {"completed_days", "last_day"}) {
        auto n = integerIn(*s, key, 0, 366);
        if (!n) throw ToolError{s->where() + ": needs completed_days and last_day"};
        c.values.push_back(*n);
      }
      s->finish();
      segment_ = c;
    }
  }

  void readParameters(Section& run) {
    auto za = run.number("anemometer_height_m");
    auto exponents = run.numbers("wind_exponents", false);
    auto factors = run.numbers("terrain_factors", false);
    auto zmin = run.number("min_plume_height_m");
    if (!za) {
      throw ToolError{run.where() + ": needs anemometer_height_m" +
                      run.misspelt("anemometer_height_m")};
    }
    parameters_.push_back(*za);
    if (exponents && exponents->size() > 6) {
      throw ToolError{run.where("wind_exponents") + ": six exponents, classes A to F"};
    }
    if (factors && factors->size() > 6) {
      throw ToolError{run.where("terrain_factors") + ": six factors, classes A to F"};
    }
    // The card's values come in one order; a value left out ends it there.
    const size_t ne = exponents ? exponents->size() : 0, nf = factors ? factors->size() : 0;
    if ((nf > 0 || zmin) && ne < 6) {
      throw ToolError{run.where(nf > 0 ? "terrain_factors" : "min_plume_height_m") +
                      ": comes after the six wind_exponents on the card, which are not all given"};
    }
    if (zmin && nf < 6) {
      throw ToolError{run.where("min_plume_height_m") +
                      ": comes after the six terrain_factors on the card, which are not all given"};
    }
    if (exponents) parameters_.insert(parameters_.end(), exponents->begin(), exponents->end());
    if (factors) parameters_.insert(parameters_.end(), factors->begin(), factors->end());
    if (zmin) parameters_.push_back(*zmin);
  }

  void readOptions(Section& run) {
    std::optional<Section> pages = run.table("pages"), files = run.table("files");
    for (const OptionName& o : kOptionNames) {
      Section* s = o.table.empty()      ? &run
                   : o.table == "pages" ? (pages ? &*pages : nullptr)
                                        : (files ? &*files : nullptr);
      if (!s) continue;
      const size_t i = static_cast<size_t>(o.number - 1);
      const std::string key(o.key);
      optionWhere_[i] = s->where(key);
      if (o.kind == OptionKind::kLevel) {
        if (auto n = integerIn(*s, key.c_str(), 0, 5))
          explicit_[i] = static_cast<int32_t>(n->value);
      } else if (auto f = s->flag(key)) {
        explicit_[i] = (*f == (o.kind == OptionKind::kSwitch)) ? 1 : 0;
      }
    }
    if (pages) pages->finish();
    if (files) files->finish();
  }

  Position position(Entry& e) {
    const bool xy = e.has("x") || e.has("y");
    const bool en = e.has("easting") || e.has("northing");
    const bool ll = e.has("lat") || e.has("lon");
    if (int(xy) + int(en) + int(ll) != 1) {
      throw ToolError{e.where() +
                      ": give its position as x and y (deck units), easting and "
                      "northing, or lat and lon: one pair"};
    }
    auto pair = [&](const char* a, const char* b) {
      auto u = e.number(a), v = e.number(b);
      if (!u || !v) throw ToolError{e.where() + ": needs both " + a + " and " + b};
      return std::make_pair(*u, *v);
    };
    if (xy) {
      auto [x, y] = pair("x", "y");
      return {x, y};
    }
    if (!frame_) {
      throw ToolError{e.whereKey(en ? "easting" : "lat") +
                      ": a position on the map needs [site] crs and origin"};
    }
    if (en) {
      auto [east, north] = pair("easting", "northing");
      const kvtool::Planar p = frame_->deckOfProjected(east.value, north.value);
      return {computed(p.x, east.where), computed(p.y, north.where)};
    }
    auto [lat, lon] = pair("lat", "lon");
    const kvtool::Planar p = frame_->deckOfLatLon(lat.value, lon.value, lat.where);
    return {computed(p.x, lat.where), computed(p.y, lon.where)};
  }

  // An elevation in the deck's height unit: given, sampled from the terrain model, or 0 where
  // the run does not use it.
  Number elevation(Entry& e, const Position& p, const char* zero) {
    if (auto z = e.number("elevation")) return *z;
    if (terrain_) {
      return computed(terrain_->metresAt(p.x.value, p.y.value, e.where()) / HCONV_.value,
                      e.where() + " elevation (terrain model)");
    }
    if (elevationsNeeded()) {
      throw ToolError{e.where() +
                      ": needs its elevation (terrain_adjustment or complex_terrain "
                      "is on): give elevation, or [site] terrain"};
    }
    return literal(0, zero, e.where() + " elevation");
  }

  Number required(Entry& e, const char* key, const char* what) {
    auto n = e.number(key);
    if (!n) throw ToolError{e.where() + ": needs " + key + " (" + what + ")"};
    return *n;
  }

  // The entries of an array of tables (`key`) and of a table file (`fileKey`), in that order.
  std::vector<Entry> entries(const char* key, const char* fileKey, const char* kind,
                             const std::vector<std::string>& known,
                             const std::vector<std::string>& requiredColumns) {
    std::vector<Entry> out;
    if (const toml::node* n = top_.take(key)) {
      const toml::array* a = n->as_array();
      if (!a || !a->is_array_of_tables()) {
        throw ToolError{top_.where(key) + ": write each " + kind + " as a [[" + key + "]] table"};
      }
      for (size_t i = 0; i < a->size(); ++i) {
        const std::string what = "[[" + std::string(key) + "]] " + std::to_string(i + 1);
        out.push_back(entryOf(Section(file_, *a->get(i)->as_table(), what), what));
      }
    }
    if (auto f = top_.text(fileKey)) {
      std::vector<std::string> header;
      std::vector<Entry> rows = csvEntries(kvtool::readAll(path(*f)), *f, kind, header);
      for (const std::string& h : header) {
        if (std::find(known.begin(), known.end(), h) == known.end() || h == "card") {
          std::string list;
          for (const std::string& k : known) {
            if (k != "card") list += (list.empty() ? "" : ", ") + k;
          }
          throw ToolError{*f + ":1: unknown column " + h + " (the columns of a " + kind +
                          " table are " + list + ")"};
        }
      }
      for (const std::string& r : requiredColumns) {
        if (std::find(header.begin(), header.end(), r) == header.end()) {
          throw ToolError{*f + ":1: no column " + r + " (every " + kind + " needs it)"};
        }
      }
      out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
  }

  // The name of a source or receptor: it fits its columns, and does not begin with the key of
  // the list's end card, which would end the list there.
  static std::string listName(Entry& e, size_t width, const std::string& kind, const char* end) {
    auto name = e.text("name");
    if (!name) throw ToolError{e.where() + ": needs name"};
    const std::string n =
        cardText(*name, width, e.whereKey("name"), ("the " + kind + " name").c_str());
    if (n.rfind(end, 0) == 0) {
      throw ToolError{e.whereKey("name") + ": a " + kind + " name may not begin with " + end +
                      ", which ends the list of " + kind + "s on the deck"};
    }
    return n;
  }

  void readSources() {
    std::vector<Entry> list =
        entries("source", "sources", "source", kSourceKeys,
                {"name", "height_m", "temperature_k", "diameter_m", "velocity_ms"});
    const bool so2 = control_[kIPOL]->value == 3;
    for (Entry& e : list) {
      e.onlyKeys(kSourceKeys);
      SourceCard s;
      s.name = listName(e, 12, "source", "ENDP");
      s.where = e.where() + " (" + s.name + ")";
      const Position p = position(e);
      s.fields[0] = p.x;
      s.fields[1] = p.y;
      auto rate = e.number("rate_gs");
      auto qso2 = e.number("so2_gs"), qpart = e.number("part_gs");
      if (rate && (so2 ? qso2 : qpart)) {
        throw ToolError{e.whereKey("rate_gs") + ": give rate_gs or " +
                        (so2 ? "so2_gs" : "part_gs") + ", not both"};
      }
      if (!rate && !qso2 && !qpart) {
        throw ToolError{e.where() +
                        ": needs rate_gs (the emission rate of the run's pollutant, "
                        "g/s), or so2_gs and part_gs"};
      }
      const Number zero = literal(0, "0.0", e.where());
      s.fields[2] = qso2 ? *qso2 : (rate && so2 ? *rate : zero);
      s.fields[3] = qpart ? *qpart : (rate && !so2 ? *rate : zero);
      s.fields[4] = required(e, "height_m", "the stack height, m");
      s.fields[5] = required(e, "temperature_k", "the exit temperature, K");
      s.fields[6] = required(e, "diameter_m", "the inner diameter, m");
      s.fields[7] = required(e, "velocity_ms", "the exit velocity, m/s");
      s.SELEV = elevation(e, p, "0");
      if (auto c = e.text("card")) s.exact = {cardText(*c, 80, e.whereKey("card"), "the card")};
      d_.sources.push_back(s);
    }
    if (d_.sources.empty()) {
      throw ToolError{file_.path() +
                      ": no sources: give [[source]] tables or sources = \"file.csv\""};
    }
  }

  // The met file's header, for the identifiers and the year when the description leaves them.
  const kv::MetFileHeader& metHeader(const std::string& where) {
    if (metHeader_) return *metHeader_;
    if (out_.files.met.empty()) {
      throw ToolError{where +
                      ": needs the met file ([met] file) to read it from its header, or "
                      "give it"};
    }
    metHeader_ = readMetHeader(out_.files.met, where);
    return *metHeader_;
  }

  void readMet() {
    auto met = top_.table("met");
    if (!met) return;
    if (auto f = met->text("file")) {
      // The header is read here before the model runs, and a SHA-256 of the file for the tiles'
      // manifest: a FIFO or a device would hold the program forever, a folder has neither.
      // One not there yet is the model's to refuse.
      std::error_code ec;
      const auto type = std::filesystem::status(*f, ec).type();
      if (type != std::filesystem::file_type::regular &&
          type != std::filesystem::file_type::not_found &&
          type != std::filesystem::file_type::none) {
        throw ToolError{met->where("file") + ": " + *f + " is not a regular file"};
      }
      out_.files.met = *f;
    }
    if (auto f = met->text("emissions")) out_.files.emissions = *f;
    std::array<std::optional<Number>, 4> ids;
    const char* keys[4] = {"surface_station", "surface_year", "mixing_station", "mixing_year"};
    bool any = false;
    for (size_t i = 0; i < 4; ++i) {
      ids[i] = integerIn(*met, keys[i], i % 2 ? 0 : INT32_MIN, i % 2 ? 99 : INT32_MAX);
      any = any || ids[i];
    }
    if (any || !out_.files.met.empty()) identifiers_ = ids;
    if (const toml::array* cards = met->array("cards")) readMetCards(*met, *cards);
    if (auto v = met->table("valley")) {
      ValleyCards c;
      auto t = v->number("temperature_k");
      auto dirs = v->numbers("directions_deg", false);
      if (!t || !dirs) throw ToolError{v->where() + ": needs temperature_k and directions_deg"};
      c.TVAL = *t;
      c.WDIR = *dirs;
      v->finish();
      valley_ = c;
    }
    met->finish();
  }

  void readMetCards(Section& met, const toml::array& cards) {
    static const char* const kKeys[kMetCardValues] = {
        "year",     "day",           "hour",          "class",
        "speed_ms", "temperature_k", "direction_deg", "mixing_height_m"};
    for (size_t i = 0; i < cards.size(); ++i) {
      const toml::node& n = *cards.get(i);
      const std::string what = "[met] cards " + std::to_string(i + 1);
      if (!n.is_table()) throw ToolError{file_.at(n) + ": " + what + ": must be a table"};
      Entry e = entryOf(Section(file_, *n.as_table(), what), what);
      e.onlyKeys({"year", "day", "hour", "class", "speed_ms", "temperature_k", "direction_deg",
                  "mixing_height_m", "card"});
      MetCard m;
      m.where = e.where();
      for (size_t k = 0; k < kMetCardValues; ++k) {
        auto v = e.number(kKeys[k]);
        if (k == 0 && !v) {
          if (!control_[kIYR]) throw ToolError{e.where() + ": needs year, or [run] year"};
          v = *control_[kIYR];
        }
        if (!v) throw ToolError{e.where() + ": needs " + kKeys[k]};
        if (k < 4 && !whole(*v)) throw ToolError{v->where + ": must be a whole number"};
        m.card.values.push_back(*v);
      }
      if (auto c = e.text("card"))
        m.card.exact = {cardText(*c, 80, e.whereKey("card"), "the card")};
      metCards_.push_back(m);
    }
    (void)met;
  }

  void readOutputs() {
    auto o = top_.table("outputs");
    if (!o) return;
    RunFiles& f = out_.files;
    for (auto [key, to] : {std::pair<const char*, std::string*>{"partial", &f.partial},
                           {"hourly", &f.hourly},
                           {"period", &f.period},
                           {"restart", &f.restart},
                           {"card_images", &f.cardImages}}) {
      if (auto t = o->text(key)) {
        if (t->empty()) throw ToolError{o->where(key) + ": a file name may not be empty"};
        *to = *t;
      }
    }
    o->finish();
  }

  // The value each section implies for its option.
  bool implied(OptionSource s) const {
    const RunFiles& f = out_.files;
    switch (s) {
      case OptionSource::kNone:
        return false;
      case OptionSource::kMetCards:
        return !metCards_.empty();
      case OptionSource::kEmissions:
        return !f.emissions.empty();
      case OptionSource::kUserList:
        return significantList_ != nullptr;
      case OptionSource::kRings:
        return top_.raw().contains("rings");
      case OptionSource::kSegment:
        return segment_.has_value();
      case OptionSource::kPartial:
        return !f.partial.empty();
      case OptionSource::kHourly:
        return !f.hourly.empty();
      case OptionSource::kPeriod:
        return !f.period.empty();
      case OptionSource::kCardImages:
        return !f.cardImages.empty();
      case OptionSource::kValley:
        return valley_.has_value();
    }
    return false;
  }

  // Each option: its name's value, or what its section implies, or 0. A name that contradicts
  // its section is an error, except for the options valley mode sets itself.
  void settleOptions() {
    const bool valley = explicit_[26].value_or(implied(OptionSource::kValley) ? 1 : 0) == 1;
    for (const OptionName& o : kOptionNames) {
      const size_t i = static_cast<size_t>(o.number - 1);
      const bool section = implied(o.source);
      iopt_[i] = explicit_[i].value_or(section ? 1 : 0);
      if (o.source == OptionSource::kNone) continue;
      if (valley && valleyOverrides(o.number)) {
        if (section) {
          throw ToolError{file_.path() + ": " + std::string(o.section) +
                          ": valley mode does not use it (the valley option sets option " +
                          std::to_string(o.number) + " itself)"};
        }
        continue;
      }
      if (!explicit_[i] || *explicit_[i] == (section ? 1 : 0)) continue;
      // A file named only when the run is made may stand without its name in [outputs].
      const bool fileOption =
          o.source == OptionSource::kEmissions || (o.number >= 21 && o.number <= 24);
      if (fileOption && *explicit_[i] == 1) continue;
      throw ToolError{optionWhere_[i] + ": is " +
                      (iopt_[i] == (o.kind == OptionKind::kSwitch) ? "true" : "false") + ", but " +
                      std::string(o.section) + (section ? " is given" : " is not given")};
    }
    if (!valley && iopt_[4] == 1 && iopt_[25] == 1) {
      throw ToolError{optionWhere_[25] +
                      ": calm processing needs the met file; the model stops "
                      "with met cards"};
    }
    d_.options.values.clear();
    for (size_t i = 0; i < kOptionCount; ++i) {
      d_.options.values.push_back(literal(iopt_[i], "", optionWhere_[i]));
      d_.options.values.back().text = std::to_string(iopt_[i]);
    }
  }

  void placeOptionCards(const DeckShape& shape) {
    if (shape.significantList) {
      SignificantCard c;
      c.values.push_back(
          literal(static_cast<double>(significantList_->size()), "", significantWhere_));
      c.values.back().text = std::to_string(significantList_->size());
      if (significantList_->size() > 25) {
        throw ToolError{significantWhere_ + ": up to 25 sources"};
      }
      for (const toml::node& n : *significantList_) {
        const std::string where = file_.at(n) + ": [run] significant_list";
        if (n.is_integer()) {
          const auto v = n.as_integer()->get();
          if (v < 1 || v > static_cast<int64_t>(d_.sources.size())) {
            throw ToolError{where + ": source " + std::to_string(v) + " is not one of the " +
                            std::to_string(d_.sources.size()) + " sources"};
          }
          c.values.push_back(literal(static_cast<double>(v), "", where));
        } else if (n.is_string()) {
          const std::string name = n.as_string()->get();
          size_t k = 0;
          while (k < d_.sources.size() && d_.sources[k].name != name) ++k;
          if (k == d_.sources.size())
            throw ToolError{where + ": no source is named '" + name + "'"};
          c.values.push_back(literal(static_cast<double>(k + 1), "", where));
        } else {
          throw ToolError{where + ": a source number or name"};
        }
        c.values.back().text = std::to_string(static_cast<int64_t>(c.values.back().value));
      }
      d_.significant = c;
    }
    if (shape.segment) d_.segment = segment_;
  }

  Position ringCentre(Section& rings) {
    if (auto c = positionEntry(rings, "centre")) {
      c->onlyKeys({"x", "y", "easting", "northing", "lat", "lon"});
      return position(*c);
    }
    return {literal(0, "0.0", rings.where()), literal(0, "0.0", rings.where())};
  }

  void readRings(const DeckShape& shape) {
    auto rings = top_.table("rings");
    if (!rings) return;
    const bool hasCentre = rings->raw().contains("centre");
    const Position centre = ringCentre(*rings);
    auto radii = rings->numbers("radii", false);
    if (!radii || radii->empty() || radii->size() > 5) {
      throw ToolError{rings->where() + ": needs radii, one to five distances in the deck's units"};
    }
    int NRAD = 0;
    for (size_t i = 0; i < radii->size(); ++i) {
      if ((*radii)[i].value < 0) throw ToolError{(*radii)[i].where + ": a radius is not negative"};
      if ((*radii)[i].value == 0) continue;
      if (static_cast<int>(i) != NRAD) {
        throw ToolError{(*radii)[i].where +
                        ": comes after a zero radius; the model makes the "
                        "rings of the first radii and would not use it"};
      }
      ++NRAD;
    }
    FreeCard ring;
    ring.values = *radii;
    if (hasCentre) {
      while (ring.values.size() < 5)
        ring.values.push_back(literal(0, "0.0", rings->where("radii")));
      ring.values.push_back(centre.x);
      ring.values.push_back(centre.y);
    }
    d_.ring = ring;
    const toml::array* elevations = rings->array("elevations");
    if (!shape.elevationCards) {
      if (elevations) {
        throw ToolError{rings->where("elevations") +
                        ": the model reads ring elevations only with "
                        "terrain_adjustment"};
      }
      if (terrain_ && explicit_[24].value_or(0) != 0) {
        out_.warnings.push_back(rings->where() +
                                ": the ring receptors keep elevation 0: the "
                                "model reads ring elevations only with "
                                "terrain_adjustment");
      }
      rings->finish();
      return;
    }
    for (int I = 1; I <= kAzimuths; ++I) {
      ElevationCard e;
      e.IAZ = I;
      for (int J = 0; J < NRAD; ++J) {
        const double R = (*radii)[static_cast<size_t>(J)].value;
        if (elevations) {
          e.ZG.push_back(ringElevation(*rings, *elevations, I, J, NRAD));
        } else if (terrain_) {
          const Position p = ringPoint(R, I, centre);
          const std::string what = rings->where() + " ring " + std::to_string(J + 1) +
                                   ", azimuth " + std::to_string(10 * I);
          e.ZG.push_back(
              computed(terrain_->metresAt(p.x.value, p.y.value, what) / HCONV_.value, what));
        } else {
          throw ToolError{rings->where() +
                          ": needs elevations (36 rows, one per azimuth) or "
                          "[site] terrain: terrain_adjustment is on"};
        }
      }
      d_.elevations.push_back(e);
    }
    rings->finish();
  }

  Number ringElevation(Section& rings, const toml::array& rows, int I, int J, int NRAD) {
    if (rows.size() != kAzimuths) {
      throw ToolError{rings.where("elevations") + ": 36 rows, one per azimuth (10 to 360 degrees)"};
    }
    const toml::node& row = *rows.get(static_cast<size_t>(I - 1));
    const toml::array* r = row.as_array();
    const std::string where =
        file_.at(row) + ": [rings] elevations, azimuth " + std::to_string(10 * I);
    if (!r || r->size() != static_cast<size_t>(NRAD)) {
      throw ToolError{where + ": one elevation per ring (" + std::to_string(NRAD) + ")"};
    }
    auto n = file_.number(*r->get(static_cast<size_t>(J)), where);
    if (!n) throw ToolError{where + ": must be numbers"};
    return *n;
  }

  void readPoints() {
    std::vector<Entry> list = entries("receptor", "receptors", "receptor", kReceptorKeys, {"name"});
    for (Entry& e : list) {
      e.onlyKeys(kReceptorKeys);
      ReceptorCard r;
      r.name = listName(e, 8, "receptor", "ENDR");
      r.where = e.where() + " (" + r.name + ")";
      const Position p = position(e);
      r.XR = p.x;
      r.YR = p.y;
      r.ZR = e.number("height_m").value_or(literal(0, "0.0", e.where()));
      r.ZG = elevation(e, p, "0.0");
      if (auto c = e.text("card")) r.exact = {cardText(*c, 80, e.whereKey("card"), "the card")};
      d_.receptors.push_back(r);
    }
  }

  void readGrid(Section& g) {
    auto origin = positionEntry(g, "origin");
    if (!origin) throw ToolError{g.where() + ": needs origin, its south-west corner"};
    origin->onlyKeys({"x", "y", "easting", "northing", "lat", "lon"});
    const Position o = position(*origin);
    double dx = 0, dy = 0;
    const toml::node* spacing = g.raw().get("spacing");
    if (spacing && spacing->is_array()) {
      auto v = g.numbers("spacing", false);
      if (v->size() != 2) throw ToolError{g.where("spacing") + ": one distance, or [dx, dy]"};
      dx = (*v)[0].value;
      dy = (*v)[1].value;
    } else if (auto d = g.number("spacing")) {
      dx = dy = d->value;
    }
    if (!(dx > 0) || !(dy > 0)) {
      throw ToolError{g.where() + ": needs spacing above 0, in the deck's units"};
    }
    auto counts = g.numbers("counts", true);
    if (!counts || counts->size() != 2 || (*counts)[0].value < 1 || (*counts)[1].value < 1) {
      throw ToolError{g.where() + ": needs counts = [columns, rows], each at least 1"};
    }
    const auto nx = static_cast<int64_t>((*counts)[0].value);
    const auto ny = static_cast<int64_t>((*counts)[1].value);
    if (nx * ny > 180 && !units_.anyReceptorCount) {
      throw ToolError{g.where("counts") + ": " + std::to_string(nx * ny) +
                      " points; a run takes at most 180 receptors (more run in tiles: "
                      "kestravon-deck --run --tiles DIR)"};
    }
    const std::string prefix = g.text("name").value_or("G");
    const auto height = g.number("height_m");
    const auto z = g.number("elevation");
    for (int64_t j = 0; j < ny; ++j) {
      for (int64_t i = 0; i < nx; ++i) {
        ReceptorCard r;
        r.name = prefix + std::to_string(i + 1) + "," + std::to_string(j + 1);
        r.where = g.where() + " (" + r.name + ")";
        cardText(r.name, 8, g.where("name"), "the grid point name");
        r.XR = computed(o.x.value + static_cast<double>(i) * dx, r.where + " x");
        r.YR = computed(o.y.value + static_cast<double>(j) * dy, r.where + " y");
        r.ZR = height.value_or(literal(0, "0.0", r.where));
        if (z) {
          r.ZG = *z;
        } else if (terrain_) {
          r.ZG = computed(terrain_->metresAt(r.XR.value, r.YR.value, r.where) / HCONV_.value,
                          r.where + " elevation (terrain model)");
        } else if (elevationsNeeded()) {
          throw ToolError{g.where() +
                          ": needs elevation or [site] terrain: terrain_adjustment "
                          "or complex_terrain is on"};
        } else {
          r.ZG = literal(0, "0.0", r.where);
        }
        d_.receptors.push_back(r);
      }
    }
    g.finish();
  }

  void readReceptors(const DeckShape& shape) {
    readRings(shape);
    readPoints();
    if (const toml::node* g = top_.take("grid")) {
      if (const toml::table* t = g->as_table()) {
        Section s(file_, *t, "[grid]");
        readGrid(s);
      } else if (const toml::array* a = g->as_array(); a && a->is_array_of_tables()) {
        for (size_t i = 0; i < a->size(); ++i) {
          Section s(file_, *a->get(i)->as_table(), "[[grid]] " + std::to_string(i + 1));
          readGrid(s);
        }
      } else {
        throw ToolError{top_.where("grid") + ": a [grid] table or [[grid]] tables"};
      }
    }
  }

  void settleControl(const DeckShape& shape) {
    const std::string where = file_.path() + ": [run]";
    if (!control_[kIYR]) {
      if (!shape.identifiers) throw ToolError{where + ": needs year (two digits)"};
      const auto& h = metHeader(where + " year");
      control_[kIYR] = literal(h.ISFYF, "", where + " year");
      control_[kIYR]->text = std::to_string(h.ISFYF);
    }
    if (!control_[kJDAY]) control_[kJDAY] = literal(1, "1", where + " start_day");
    if (!control_[kIHSTRT]) control_[kIHSTRT] = literal(1, "1", where + " start_hour");
    if (!control_[kNAVG]) {
      control_[kNAVG] = shape.valley ? literal(1, "1", where + " averaging_hours")
                                     : literal(24, "24", where + " averaging_hours");
    }
    if (!control_[kNPER]) {
      const auto NAVG = static_cast<size_t>(control_[kNAVG]->value);
      size_t n = 0;
      if (shape.valley && valley_) {
        n = valley_->WDIR.size();
      } else if (shape.metCards && !metCards_.empty() && metCards_.size() % NAVG == 0) {
        n = metCards_.size() / NAVG;
      } else {
        throw ToolError{where + ": needs periods, the number of averaging periods"};
      }
      control_[kNPER] = literal(static_cast<double>(n), "", where + " periods");
      control_[kNPER]->text = std::to_string(n);
    }
    if (!control_[kNSIGP]) {
      const size_t n = std::min<size_t>(d_.sources.size(), 25);
      control_[kNSIGP] = literal(static_cast<double>(n), "", where + " significant_sources");
      control_[kNSIGP]->text = std::to_string(n);
    }
    if (!control_[kNAV5]) control_[kNAV5] = literal(0, "0", where + " fifth_average_hours");
    if (!control_[kHAFLIF]) control_[kHAFLIF] = literal(0, "0.0", where + " half_life_s");
    control_[kFACT] = FACT_;
    control_[kHCONV] = HCONV_;
    d_.control.values.clear();
    for (const auto& v : control_) d_.control.values.push_back(*v);
    d_.parameters.values = parameters_;
  }

  void placeMet(const DeckShape& shape) {
    const std::string where = file_.path() + ": [met]";
    if (shape.identifiers) {
      if (!identifiers_) {
        throw ToolError{where +
                        ": the run reads the met file: give [met] file (its header "
                        "gives the identifiers), or the four identifiers"};
      }
      static const char* const kKeys[4] = {"surface_station", "surface_year", "mixing_station",
                                           "mixing_year"};
      FreeCard c;
      for (size_t i = 0; i < 4; ++i) {
        const auto& given = (*identifiers_)[i];
        if (given) {
          c.values.push_back(*given);
          continue;
        }
        const auto& h = metHeader(where + " " + kKeys[i]);
        const int32_t v[4] = {h.ISFCF, h.ISFYF, h.IMXF, h.IMXYF};
        c.values.push_back(literal(v[i], "", where + " " + kKeys[i]));
        c.values.back().text = std::to_string(v[i]);
      }
      // A header that disagrees stops the model; say so now, naming both.
      if (!out_.files.met.empty() && std::filesystem::exists(out_.files.met)) {
        const auto& h = metHeader(where + " file");
        const int32_t v[4] = {h.ISFCF, h.ISFYF, h.IMXF, h.IMXYF};
        for (size_t i = 0; i < 4; ++i) {
          if (static_cast<int32_t>(c.values[i].value) != v[i]) {
            throw ToolError{c.values[i].where + ": is " + c.values[i].text +
                            ", but the header of " + out_.files.met + " gives " +
                            std::to_string(v[i]) + " (the model stops on the difference)"};
          }
        }
      }
      d_.identifiers = c;
    } else if (identifiers_ && std::any_of(identifiers_->begin(), identifiers_->end(),
                                           [](const auto& v) { return v.has_value(); })) {
      throw ToolError{where +
                      ": the identifiers go with the met file; this run reads its "
                      "weather from cards or valley mode"};
    }
    if (!shape.identifiers && !out_.files.met.empty()) {
      throw ToolError{where + " file: this run reads its weather from cards or valley mode"};
    }
    if (shape.metCards) {
      d_.met = metCards_;
      const int64_t needed = metCardsRead(d_);
      if (static_cast<int64_t>(metCards_.size()) < needed) {
        throw ToolError{where + " cards: the run reads " + std::to_string(needed) +
                        " meteorological cards (one per hour of its periods); the description "
                        "gives " +
                        std::to_string(metCards_.size())};
      }
      if (static_cast<int64_t>(metCards_.size()) > needed) {
        out_.warnings.push_back(where + " cards: the run reads only the first " +
                                std::to_string(needed) + " of the " +
                                std::to_string(metCards_.size()) + " meteorological cards");
      }
    }
    if (shape.valley) d_.valley = valley_;
  }

  void readCardTexts() {
    auto c = top_.table("cards");
    if (!c) return;
    auto set = [&](const char* key, ExactCards* to, bool exists) {
      auto lines = c->lines(key);
      if (!lines) return;
      if (!exists || !to) {
        throw ToolError{c->where(key) + ": the deck has no such card in this run"};
      }
      for (const std::string& l : *lines) cardText(l, 80, c->where(key), "the card");
      *to = *lines;
    };
    set("control", &d_.control.exact, true);
    set("options", &d_.options.exact, true);
    set("parameters", &d_.parameters.exact, true);
    set("significant", d_.significant ? &d_.significant->exact : nullptr,
        d_.significant.has_value());
    set("identifiers", d_.identifiers ? &d_.identifiers->exact : nullptr,
        d_.identifiers.has_value());
    set("ring", d_.ring ? &d_.ring->exact : nullptr, d_.ring.has_value());
    set("segment", d_.segment ? &d_.segment->exact : nullptr, d_.segment.has_value());
    set("valley", d_.valley ? &d_.valley->exact : nullptr, d_.valley.has_value());
    set("after", &d_.after, true);
    if (auto e = c->lines("end_of_sources")) {
      if (e->size() != 1 || e->front().rfind("ENDP", 0) != 0) {
        throw ToolError{c->where("end_of_sources") + ": one card beginning with ENDP"};
      }
      d_.sourceEnd = cardText(e->front(), 80, c->where("end_of_sources"), "the card");
    }
    if (auto e = c->lines("end_of_receptors")) {
      if (e->size() != 1 || e->front().rfind("ENDR", 0) != 0) {
        throw ToolError{c->where("end_of_receptors") + ": one card beginning with ENDR"};
      }
      d_.receptorEnd = cardText(e->front(), 80, c->where("end_of_receptors"), "the card");
    }
    if (auto e = c->table("elevations")) {
      for (const auto& [key, node] : e->raw()) {
        const std::string k(key.str());
        e->take(k);
        const int az = std::atoi(k.c_str());
        if (az < 1 || az > kAzimuths || std::to_string(az) != k ||
            d_.elevations.size() != static_cast<size_t>(kAzimuths)) {
          throw ToolError{file_.at(node) + ": [cards.elevations] " + k +
                          ": the azimuth number (1 to 36) of an elevation card of the rings"};
        }
        if (!node.is_string()) throw ToolError{file_.at(node) + ": [cards.elevations]: a text"};
        d_.elevations[static_cast<size_t>(az - 1)].exact = {
            cardText(node.as_string()->get(), 80, file_.at(node), "the card")};
      }
      e->finish();
    }
    c->finish();
  }
};

}  // namespace

kv::MetFileHeader readMetHeader(const std::string& path, const std::string& where) {
  try {
    kv::RecordFile f(kv::OnFault::Throw);
    f.openRead(path, 11);
    kv::RecordBuffer rec(64);
    if (!f.read(rec) || rec.size() != kv::kMetHeaderBytes) {
      throw ToolError{where + ": " + path + " has no header record of " +
                      std::to_string(kv::kMetHeaderBytes) + " bytes"};
    }
    kv::MetFileHeader h;
    kv::getMetHeader(rec, h);
    return h;
  } catch (const kv::RecordFileError& e) {
    throw ToolError{where + ": cannot read the header of the met file " + path + " (" + e.reason() +
                    ")"};
  }
}

Description readDescription(const TomlFile& file, bool anyReceptorCount) {
  return Builder(file, anyReceptorCount).build();
}

}  // namespace kvdeck
