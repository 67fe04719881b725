// kestravon-dump: the binary files a run leaves, as CSV (or as a plot file) on standard output.
// The whole output is built in memory and written only once the file has been read to its end,
// so that a damaged file never leaves half a table on standard output.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/ResultFiles.h"
#include "common/Tool.h"
#include "records/RecordLayout.h"
#include "records/Version.h"

namespace {

constexpr const char* kUsage =
    "Usage: kestravon-dump hourly|period|partial|restart|plot FILE [--long] [--grams] "
    "[--deck DECK]\n"
    "\n"
    "Writes a binary file left by a KESTRAVON run as CSV on standard output, with a header line.\n"
    "\n"
    "  hourly FILE   hourly concentrations (unit 12): day, hour, one column R1..Rn per receptor\n"
    "  period FILE   averaging-period concentrations (unit 13): day, start hour, one column per\n"
    "                receptor\n"
    "  partial FILE  partial concentrations (unit 10): year, day, hour, receptor, source,\n"
    "                concentration, one line per receptor, hour and source\n"
    "  restart FILE  the restart record (unit 14), one line per stored value: item, slot,\n"
    "                receptor, rank, value, day, hour, calm. Items IDAY, NHRS, STDAY, STHR and\n"
    "                NCALMR carry only a value; PORSUM lines carry the period-of-record sum of a\n"
    "                receptor slot (1 to 180); HI5 lines carry the five highest block averages,\n"
    "                slot 1 to 5 belonging to the averaging times 1, 3, 8, 24 hours and the\n"
    "                deck's fifth time (in valley mode slot 1 is 24 hours); hour is the hour of\n"
    "                day the block ended and calm is 1 where the model marked the value as\n"
    "                affected by calm hours (stored as hour + 100)\n"
    "  plot FILE     a plot file of receptor values: the mean of all hourly values of a unit 12\n"
    "                file, or every period of a unit 13 file (the kind is told by the records'\n"
    "                hours: one hour apart for hourly, NAVG apart for period records); header\n"
    "                lines begin with '*' and give the record format of the receptor lines\n"
    "\n"
    "Options:\n"
    "  --long        hourly and period: one line per receptor and record: day, hour,\n"
    "                receptor, x, y, concentration\n"
    "  --grams       concentrations in grams per cubic metre as stored on the file, exactly;\n"
    "                by default micrograms per cubic metre (the stored value times 1.0E6 in\n"
    "                single precision, as the model's card images form it). Numbers are written\n"
    "                with the fewest digits that read back as the same single-precision value.\n"
    "  --deck DECK   plot: the card deck of the run, for the receptors' ground elevations\n"
    "                (metres); without it the elevations are 0\n"
    "  --help        this text\n"
    "  --version     the program's version\n"
    "\n"
    "A receptor the model did not evaluate (stored as 9.9999E30) has an empty cell in the CSV\n"
    "and the concentration -999.00000 in a plot file.\n"
    "\n"
    "Exit status: 0 when the whole file was read and written; 1 for a file that cannot be read,\n"
    "is damaged or truncated (a message naming the record goes to standard error and nothing to\n"
    "standard output); 2 for bad arguments.\n";

struct Arguments {
  std::string kind, file, deck;
  bool longForm = false, grams = false;
};

Arguments parseArguments(const std::vector<std::string>& args) {
  using kvtool::UsageError;
  Arguments a;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--long") {
      a.longForm = true;
    } else if (arg == "--grams") {
      a.grams = true;
    } else if (arg == "--deck") {
      if (i + 1 >= args.size()) throw UsageError("--deck needs the name of the card deck");
      a.deck = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty()) throw UsageError("no file kind given");
  a.kind = words[0];
  if (a.kind != "hourly" && a.kind != "period" && a.kind != "partial" && a.kind != "restart" &&
      a.kind != "plot") {
    throw UsageError("unknown file kind " + a.kind);
  }
  if (words.size() < 2) throw UsageError("no file given");
  if (words.size() > 2) throw UsageError("more than one file given");
  a.file = words[1];
  if (a.longForm && a.kind != "hourly" && a.kind != "period") {
    throw UsageError("--long is for hourly and period files");
  }
  if (!a.deck.empty() && a.kind != "plot") throw UsageError("--deck is for plot files");
  if (a.grams && a.kind == "plot") throw UsageError("plot files are in micrograms per cubic metre");
  return a;
}

class Csv {
 public:
  explicit Csv(bool grams) : grams_(grams) {}
  std::string text;

  void concentration(float g) {
    if (!kv::notEvaluated(g)) text += kv::shortestText(grams_ ? g : kv::toMicrograms(g));
  }
  void number(float v) { text += kv::shortestText(v); }
  void number(long v) { text += std::to_string(v); }
  void sep() { text += ','; }
  void end() { text += '\n'; }
  const char* unit() const { return grams_ ? "g_m3" : "ug_m3"; }

 private:
  bool grams_;
};

std::string dumpConcentrations(const Arguments& a) {
  const bool hourly = a.kind == "hourly";
  const auto kind = hourly ? kv::ConcentrationKind::Hourly : kv::ConcentrationKind::Period;
  const kv::ConcentrationFile f = kv::readConcentrationFile(a.file, kind);
  // With NAVG = 1 the two kinds hold the same values; otherwise the records' hours tell them.
  const auto found = kv::detectKind(f);
  if (f.header.NAVG > 1 && found && *found != kind) {
    throw kv::ResultFileError(a.file + ": the records are " +
                              (hourly
                                   ? "NAVG = " + std::to_string(f.header.NAVG) +
                                         " hours apart: period records; use "
                                         "'period'"
                                   : std::string("one hour apart: hourly records; use 'hourly'")));
  }
  const char* hourName = hourly ? "hour" : "start_hour";
  Csv csv(a.grams);
  if (a.longForm) {
    csv.text += std::string("day,") + hourName + ",receptor,x,y,concentration_" + csv.unit() + "\n";
    for (const auto& r : f.records) {
      for (int32_t j = 0; j < f.NREC; ++j) {
        csv.number(long{r.JDAY});
        csv.sep();
        csv.number(long{r.hour});
        csv.sep();
        csv.number(long{j + 1});
        csv.sep();
        csv.number(f.XR[j]);
        csv.sep();
        csv.number(f.YR[j]);
        csv.sep();
        csv.concentration(r.values[j]);
        csv.end();
      }
    }
  } else {
    csv.text += std::string("day,") + hourName;
    for (int32_t j = 1; j <= f.NREC; ++j) csv.text += ",R" + std::to_string(j);
    csv.end();
    for (const auto& r : f.records) {
      csv.number(long{r.JDAY});
      csv.sep();
      csv.number(long{r.hour});
      for (float v : r.values) {
        csv.sep();
        csv.concentration(v);
      }
      csv.end();
    }
  }
  return csv.text;
}

std::string dumpPartial(const Arguments& a) {
  const kv::PartialFile f = kv::readPartialFile(a.file);
  Csv csv(a.grams);
  csv.text += std::string("year,day,hour,receptor,source,concentration_") + csv.unit() + "\n";
  for (const auto& p : f.periods) {
    for (const auto& r : p.records) {
      for (int32_t i = 0; i < p.NPT; ++i) {
        csv.text += std::to_string(r.IYR) + ',' + std::to_string(r.JDAY) + ',' +
                    std::to_string(r.IHR) + ',' + std::to_string(r.J) + ',' +
                    std::to_string(i + 1) + ',';
        csv.concentration(r.CPART[i]);
        csv.end();
      }
    }
  }
  return csv.text;
}

std::string dumpRestart(const Arguments& a) {
  const auto r = kv::readRestartFile(a.file);
  Csv csv(a.grams);
  csv.text += std::string("item,slot,receptor,rank,value,day,hour,calm\n");
  auto scalar = [&](const char* name, std::string value) {
    csv.text += std::string(name) + ",,,," + value + ",,,\n";
  };
  scalar("IDAY", std::to_string(r->IDAY));
  scalar("NHRS", std::to_string(r->NHRS));
  scalar("STDAY", kv::shortestText(r->STDAY));
  scalar("STHR", kv::shortestText(r->STHR));
  scalar("NCALMR", std::to_string(r->NCALMR));
  for (int j = 1; j <= kv::kRestartReceptors; ++j) {
    csv.text += "PORSUM,," + std::to_string(j) + ",,";
    csv.concentration(r->PORSUM[static_cast<size_t>(j - 1)]);
    csv.text += ",,,\n";
  }
  for (int k = 1; k <= kv::kRestartTimes; ++k) {
    for (int j = 1; j <= kv::kRestartReceptors; ++j) {
      for (int n = 1; n <= kv::kRestartRanks; ++n) {
        const size_t e = kv::RestartRecord::at(n, j, k);
        const int32_t hour = r->HI5H[e];
        const bool calm = hour >= 100;
        csv.text +=
            "HI5," + std::to_string(k) + ',' + std::to_string(j) + ',' + std::to_string(n) + ',';
        csv.concentration(r->HI5V[e]);
        csv.text += ',' + std::to_string(r->HI5D[e]) + ',' +
                    std::to_string(calm ? hour - 100 : hour) + ',' + (calm ? "1" : "0") + '\n';
      }
    }
  }
  return csv.text;
}

// Plot files: '*' header lines, then one fixed-column line per receptor. The record format in
// the header is the very layout the lines are written with.
constexpr const char* kPlotLayout = "(3(1X,F13.5),1X,F8.2,2X,I6,2X,A8)";
constexpr float kPlotNotEvaluated = -999.0f;

std::string plotHeading() {
  // Column names right-aligned over their fields (the date left-aligned) and a rule under each,
  // in the columns the layout gives the fields: X 2-14, Y 16-28, concentration 30-42, elevation
  // 44-51, hours 54-59, date 62-69. The '*' takes the place of the blank in column 1.
  struct Field {
    int first, width;
    const char* name;
    bool left;
  };
  static constexpr Field kFields[] = {
      {2, 13, "X", false},     {16, 13, "Y", false},     {30, 13, "AVERAGE CONC", false},
      {44, 8, "ZELEV", false}, {54, 6, "AVEHRS", false}, {62, 8, "DATE", true}};
  std::string names(69, ' '), rule(69, ' ');
  names[0] = rule[0] = '*';
  for (const Field& fd : kFields) {
    const std::string name = fd.name;
    const size_t first = static_cast<size_t>(fd.first - 1), width = static_cast<size_t>(fd.width);
    names.replace(fd.left ? first : first + width - name.size(), name.size(), name);
    // The rule leaves the first column of a number free so that neighbouring rules stay apart.
    const size_t ruled = fd.left ? width : width - 1;
    rule.replace(first + width - ruled, ruled, std::string(ruled, '_'));
  }
  while (names.back() == ' ') names.pop_back();
  return names + "\n" + rule + "\n";
}

std::string dumpPlot(const Arguments& a) {
  // Both kinds have the same shape; read as hourly and tell them apart by the records' hours.
  const kv::ConcentrationFile f = kv::readConcentrationFile(a.file, kv::ConcentrationKind::Hourly);
  const auto kind = kv::detectKind(f);
  if (!kind) {
    throw kv::ResultFileError(
        a.file + ": the records are neither one hour nor NAVG = " + std::to_string(f.header.NAVG) +
        " hours apart: not an hourly or period concentration file");
  }
  if (f.records.empty()) throw kv::ResultFileError(a.file + ": the file holds no hourly records");

  std::vector<float> elevation(static_cast<size_t>(f.NREC), 0.0f);
  if (!a.deck.empty()) {
    const kv::DeckPositions deck = kv::readDeckPositions(a.deck);
    kv::checkDeckMatches(deck, a.deck, f, a.file);
    for (size_t j = 0; j < elevation.size(); ++j) {
      elevation[j] = deck.receptors[j].elevation;
    }
  }

  static const kv::RecordLayout kLine(kPlotLayout);
  auto line = [&](size_t j, float g, int32_t hours, const std::string& label) {
    const float ug = kv::notEvaluated(g) ? kPlotNotEvaluated : kv::toMicrograms(g);
    return kLine.format({f.XR[j], f.YR[j], ug, elevation[j], hours, std::string_view(label)}) +
           "\n";
  };

  const bool hourly = *kind == kv::ConcentrationKind::Hourly;
  const int32_t periods = static_cast<int32_t>(f.records.size());
  std::string out = std::string("* KESTRAVON ") + kv::programVersion() + " PLOT FILE OF " +
                    (hourly ? "PERIOD-OF-RECORD AVERAGE" : "AVERAGING-PERIOD") +
                    " CONCENTRATIONS\n";
  for (int k = 1; k <= 3; ++k) out += "* TITLE: " + f.header.titleLine(k) + "\n";
  if (hourly) {
    out += "*         AVERAGING TIME: " + std::to_string(periods) +
           " HOURS (THE MEAN OF ALL HOURLY VALUES)\n";
  } else {
    out += "*         AVERAGING TIME: " + std::to_string(f.header.NAVG) + " HOURS, " +
           std::to_string(periods) + " PERIODS\n";
  }
  out += "*         FOR A TOTAL OF " + std::to_string(f.NREC) + " RECEPTORS.\n";
  out +=
      "*         CONCENTRATIONS IN MICROGRAMS/M**3; -999.00000 MARKS A RECEPTOR NOT EVALUATED; "
      "ZELEV IN METRES\n";
  out += std::string("*         FORMAT: ") + kPlotLayout + "\n";
  out += plotHeading();

  if (hourly) {
    for (size_t j = 0; j < static_cast<size_t>(f.NREC); ++j) {
      double sum = 0;
      bool evaluated = true;
      for (const auto& r : f.records) {
        if (kv::notEvaluated(r.values[j])) evaluated = false;
        sum += r.values[j];
      }
      const float mean = evaluated ? static_cast<float>(sum / periods) : kv::kNotEvaluatedFloor;
      out += line(j, mean, periods, "POR");
    }
  } else {
    for (const auto& r : f.records) {
      char label[16];
      std::snprintf(label, sizeof label, "D%03dH%02d", static_cast<int>(r.JDAY % 1000),
                    static_cast<int>(r.hour % 100));
      for (size_t j = 0; j < static_cast<size_t>(f.NREC); ++j) {
        out += line(j, r.values[j], f.header.NAVG, label);
      }
    }
  }
  return out;
}

int dump(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args);
  std::string out;
  if (a.kind == "hourly" || a.kind == "period") {
    out = dumpConcentrations(a);
  } else if (a.kind == "partial") {
    out = dumpPartial(a);
  } else if (a.kind == "restart") {
    out = dumpRestart(a);
  } else {
    out = dumpPlot(a);
  }
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    throw kvtool::ToolError("cannot write standard output");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kvtool::toolMain("kestravon-dump", kUsage, argc, argv, dump);
}
