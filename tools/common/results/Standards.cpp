#include "common/results/Standards.h"

#include <toml++/toml.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Tool.h"

namespace kvtool {

namespace {

// The molar volume of an ideal gas at 298.15 K and 101325 Pa, in litres: R T / p.
constexpr double kMolarVolumeLitres = 8.314462618 * 298.15 / 101325.0 * 1000.0;

struct FormName {
  StandardForm form;
  const char* name;
};
constexpr FormName kForms[] = {
    {StandardForm::Rank, "rank"},
    {StandardForm::DailyMaxRank, "daily-max-rank"},
    {StandardForm::Percentile, "percentile"},
    {StandardForm::Exceedances, "exceedances"},
    {StandardForm::ExpectedExceedances, "expected-exceedances"},
    {StandardForm::AnnualMean, "annual-mean"},
};

std::string ordinal(int64_t n) {
  const int64_t tens = n % 100;
  const char* suffix = "th";
  if (tens < 11 || tens > 13) {
    if (n % 10 == 1) suffix = "st";
    if (n % 10 == 2) suffix = "nd";
    if (n % 10 == 3) suffix = "rd";
  }
  return std::to_string(n) + suffix;
}

// Reads one table of the file, naming the file, line and key in every fault.
class Fields {
 public:
  Fields(const toml::table& t, std::string where) : t_(t), where_(std::move(where)) {}

  [[noreturn]] void fail(std::string_view key, const std::string& why) const {
    const toml::node* n = t_.get(key);
    const auto& b = n != nullptr ? n->source().begin : t_.source().begin;
    throw ToolError(where_ + ":" + std::to_string(b.line) + ": " + std::string(key) + ": " + why);
  }
  bool has(std::string_view key) const { return t_.contains(key); }
  std::string text(std::string_view key) const {
    const auto v = t_[key].value<std::string>();
    if (!v) fail(key, has(key) ? "must be a text" : "missing");
    return *v;
  }
  double number(std::string_view key) const {
    const auto v = t_[key].value<double>();
    if (!v || !std::isfinite(*v)) fail(key, has(key) ? "must be a number" : "missing");
    return *v;
  }
  int32_t whole(std::string_view key, int32_t low, int32_t high) const {
    const auto v = t_[key].value<int64_t>();
    if (!v || *v < low || *v > high) {
      fail(key, has(key) ? "must be a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high)
                         : "missing");
    }
    return static_cast<int32_t>(*v);
  }
  void only(std::initializer_list<std::string_view> keys) const {
    for (const auto& [k, v] : t_) {
      bool known = false;
      for (std::string_view x : keys) known = known || k.str() == x;
      if (!known) fail(k.str(), "unknown key");
    }
  }

 private:
  const toml::table& t_;
  std::string where_;
};

Pollutant pollutantOf(const std::string& name, const toml::table& t, const std::string& path) {
  const Fields f(t, path);
  f.only({"kind", "molar_mass"});
  Pollutant p;
  p.name = name;
  const std::string kind = f.text("kind");
  if (kind != "gas" && kind != "particulate") f.fail("kind", "must be \"gas\" or \"particulate\"");
  p.gas = kind == "gas";
  if (p.gas) {
    p.molarMass = f.number("molar_mass");
    if (!(p.molarMass > 0)) f.fail("molar_mass", "must be above 0");
  } else if (f.has("molar_mass")) {
    f.fail("molar_mass", "a particulate has no molar mass");
  }
  return p;
}

Standard standardOf(const toml::table& t, const std::string& path,
                    const std::vector<Pollutant>& pollutants) {
  const Fields f(t, path);
  f.only({"name", "pollutant", "averaging", "form", "k", "percentile", "allowed", "years", "limit",
          "unit", "digits", "source"});
  Standard s;
  s.name = f.text("name");
  if (s.name.empty() || s.name.find_first_of(" ,;\"") != std::string::npos) {
    f.fail("name", "must be a word without blanks, commas, semicolons or quotes");
  }
  s.pollutant = f.text("pollutant");
  bool known = false;
  for (const Pollutant& p : pollutants) known = known || p.name == s.pollutant;
  if (!known) f.fail("pollutant", "\"" + s.pollutant + "\" is not in [pollutants]");
  const std::string avg = f.text("averaging");
  if (avg == "year") {
    s.hours = 0;
  } else if (avg == "1h" || avg == "3h" || avg == "8h" || avg == "24h") {
    s.hours = std::stoi(avg);
  } else {
    f.fail("averaging", "must be \"1h\", \"3h\", \"8h\", \"24h\" or \"year\"");
  }
  const std::string form = f.text("form");
  bool found = false;
  for (const FormName& x : kForms) {
    if (form == x.name) {
      s.form = x.form;
      found = true;
    }
  }
  if (!found) {
    f.fail("form",
           "must be rank, daily-max-rank, percentile, exceedances, expected-exceedances or "
           "annual-mean");
  }
  if ((s.form == StandardForm::AnnualMean) != (s.hours == 0)) {
    f.fail("form", "the annual mean goes with averaging = \"year\", and only it");
  }
  if (s.form == StandardForm::DailyMaxRank && s.hours == 24) {
    f.fail("form", "a day has one 24-hour value: use rank");
  }
  if (s.form == StandardForm::Rank || s.form == StandardForm::DailyMaxRank) {
    s.k = f.whole("k", 1, 100000);
  }
  if (s.form == StandardForm::Percentile) {
    s.percentile = f.number("percentile");
    // Hundredths of a percent keep the rank's arithmetic exact.
    if (!(s.percentile >= 0 && s.percentile < 100) ||
        std::fabs(s.percentile * 100 - std::round(s.percentile * 100)) > 1e-9) {
      f.fail("percentile", "must be from 0 to below 100, in hundredths at most");
    }
  }
  if (s.form == StandardForm::Exceedances) s.allowed = f.whole("allowed", 0, 100000);
  s.years = f.whole("years", 1, 100);
  s.limit = f.number("limit");
  if (!(s.limit > 0)) f.fail("limit", "must be above 0");
  const auto unit = unitNamed(f.text("unit"));
  if (!unit) f.fail("unit", "must be \"ppb\", \"ppm\" or \"ug/m3\"");
  s.unit = *unit;
  s.digits = f.whole("digits", 0, 6);
  s.source = f.text("source");
  return s;
}

}  // namespace

std::optional<ConcentrationUnit> unitNamed(const std::string& text) {
  if (text == "ppb") return ConcentrationUnit::Ppb;
  if (text == "ppm") return ConcentrationUnit::Ppm;
  if (text == "ug/m3" || text == "\xC2\xB5g/m\xC2\xB3" || text == "\xC2\xB5g/m3") {
    return ConcentrationUnit::MicrogramsPerM3;
  }
  return std::nullopt;
}

const char* unitName(ConcentrationUnit u) {
  switch (u) {
    case ConcentrationUnit::Ppb:
      return "ppb";
    case ConcentrationUnit::Ppm:
      return "ppm";
    default:
      return "ug/m3";
  }
}

const char* formName(StandardForm f) {
  for (const FormName& x : kForms) {
    if (x.form == f) return x.name;
  }
  return "";
}

double Pollutant::microgramsPerPpb() const {
  return molarMass / kMolarVolumeLitres;
}

int32_t Standard::rankOf(int64_t n, int32_t yearsGiven) const {
  switch (form) {
    case StandardForm::Rank:
    case StandardForm::DailyMaxRank:
      return k;
    case StandardForm::Percentile: {
      // k = ceil(n (100 - p) / 100) in whole hundredths of a percent, so that 100 days at the
      // 99th percentile give exactly 1, not the 2 of a rounded product.
      const int64_t rest = 10000 - static_cast<int64_t>(std::llround(percentile * 100));
      const int64_t r = (n * rest + 9999) / 10000;
      return static_cast<int32_t>(std::max<int64_t>(r, 1));
    }
    case StandardForm::Exceedances:
      return allowed + 1;
    case StandardForm::ExpectedExceedances:
      return yearsGiven + 1;
    case StandardForm::AnnualMean:
      return 0;
  }
  return 0;
}

std::string Standard::averagingText() const {
  return hours == 0 ? std::string("year") : std::to_string(hours) + "h";
}

std::string Standard::describe() const {
  const std::string avg = hours == 0 ? "" : std::to_string(hours) + "-hour";
  const std::string daily = hours == 24 ? "24-hour value" : "daily maximum " + avg + " value";
  switch (form) {
    case StandardForm::Rank:
      return (k == 1 ? std::string("highest") : ordinal(k) + " highest") + " " + avg + " value";
    case StandardForm::DailyMaxRank:
      return (k == 1 ? std::string("highest") : ordinal(k) + " highest") + " " + daily;
    case StandardForm::Percentile: {
      char p[32];
      std::snprintf(p, sizeof p, "%g", percentile);
      return std::string(p) + "th percentile of the " + daily + "s";
    }
    case StandardForm::Exceedances:
      return ordinal(allowed + 1) + " highest " + avg + " value (" + std::to_string(allowed) +
             " exceedances allowed)";
    case StandardForm::ExpectedExceedances:
      return "(N+1)-th highest " + avg + " value of N years together (one exceedance a year)";
    case StandardForm::AnnualMean:
      return "annual mean";
  }
  return "";
}

const Standard& StandardsTable::standard(const std::string& name) const {
  std::string known;
  for (const Standard& s : standards) {
    if (s.name == name) return s;
    known += (known.empty() ? "" : ", ") + s.name;
  }
  throw ToolError("no standard named " + name + " in " + path + " (it has " + known + ")");
}

const Pollutant& StandardsTable::pollutantOf(const Standard& s) const {
  for (const Pollutant& p : pollutants) {
    if (p.name == s.pollutant) return p;
  }
  throw ToolError(path + ": the standard " + s.name + " names no pollutant of the table");
}

StandardsTable parseStandards(const std::string& text, const std::string& path) {
  toml::table root;
  try {
    root = toml::parse(std::string_view(text), std::string_view(path));
  } catch (const toml::parse_error& e) {
    const auto& b = e.source().begin;
    throw ToolError(path + ":" + std::to_string(b.line) + ":" + std::to_string(b.column) + ": " +
                    std::string(e.description()));
  }
  Fields(root, path).only({"pollutants", "standards"});
  StandardsTable t;
  t.path = path;
  const toml::table* pollutants = root["pollutants"].as_table();
  if (pollutants == nullptr) throw ToolError(path + ": no [pollutants] table");
  for (const auto& [name, node] : *pollutants) {
    const toml::table* p = node.as_table();
    if (p == nullptr) throw ToolError(path + ": pollutants." + std::string(name) + " is no table");
    t.pollutants.push_back(pollutantOf(std::string(name), *p, path));
  }
  const toml::array* standards = root["standards"].as_array();
  if (standards == nullptr || standards->empty()) throw ToolError(path + ": no [[standards]]");
  for (const toml::node& n : *standards) {
    const toml::table* s = n.as_table();
    if (s == nullptr) throw ToolError(path + ": every standards entry must be a table");
    t.standards.push_back(standardOf(*s, path, t.pollutants));
    for (size_t i = 0; i + 1 < t.standards.size(); ++i) {
      if (t.standards[i].name == t.standards.back().name) {
        throw ToolError(path + ": the standard " + t.standards[i].name + " comes twice");
      }
    }
  }
  return t;
}

StandardsTable readStandards(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read the standards table " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return parseStandards(s.str(), path);
}

std::string builtInStandardsPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path dir = ec ? std::filesystem::current_path() : self.parent_path();
  return (dir / "kestravon-standards.toml").string();
}

double convert(double value, ConcentrationUnit from, ConcentrationUnit to, const Pollutant& p) {
  if (from == to) return value;
  if (!p.gas) {
    throw ToolError(p.name + " is a particulate: its values are in ug/m3, not ppb or ppm");
  }
  auto toPpb = [&](double v, ConcentrationUnit u) {
    if (u == ConcentrationUnit::Ppm) return v * 1000.0;
    if (u == ConcentrationUnit::MicrogramsPerM3) return v / p.microgramsPerPpb();
    return v;
  };
  const double ppb = toPpb(value, from);
  if (to == ConcentrationUnit::Ppm) return ppb / 1000.0;
  if (to == ConcentrationUnit::MicrogramsPerM3) return ppb * p.microgramsPerPpb();
  return ppb;
}

std::string withDigits(double value, int32_t digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(digits), value);
  // A residual below the last digit prints as a plain zero, not "-0.00".
  std::string text = buf;
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string standardsText(const StandardsTable& t) {
  std::string out = "# " + t.path + "\n";
  for (const Standard& s : t.standards) {
    const Pollutant& p = t.pollutantOf(s);
    out += "\n" + s.name + ": " + s.pollutant + " " + s.averagingText() + ", " + s.describe();
    if (s.years > 1) out += ", mean of " + std::to_string(s.years) + " years";
    out += ", limit " + withDigits(s.limit, s.digits) + " " + unitName(s.unit) + "\n";
    out += "  pollutant " + s.pollutant + " (" + (p.gas ? "gas" : "particulate") + "), averaging " +
           s.averagingText() + ", form " + formName(s.form);
    if (s.form == StandardForm::Rank || s.form == StandardForm::DailyMaxRank) {
      out += ", k " + std::to_string(s.k);
    }
    if (s.form == StandardForm::Percentile) {
      char b[32];
      std::snprintf(b, sizeof b, "%g", s.percentile);
      out += std::string(", percentile ") + b;
    }
    if (s.form == StandardForm::Exceedances) out += ", allowed " + std::to_string(s.allowed);
    out += ", years " + std::to_string(s.years) + ", digits " + std::to_string(s.digits) + "\n";
    out += "  source: " + s.source + "\n";
  }
  return out;
}

}  // namespace kvtool
