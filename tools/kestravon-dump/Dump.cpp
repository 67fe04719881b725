// kestravon-dump: the binary files a run leaves, as CSV (or as a plot file) on standard output.
// Every dump streams: the file is read twice, record by record, once to check it to its end and
// once to write it, so that memory stays the same whatever the file's length and a damaged or
// incomplete file never leaves half a table on standard output.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ResultFiles.h"
#include "common/RunFiles.h"
#include "common/Tool.h"
#include "common/WindFrequencies.h"
#include "records/RecordLayout.h"
#include "records/Version.h"

namespace {

constexpr const char* kUsage =
    "usage: kestravon-dump hourly|period|partial|restart|plot FILE [--long] [--grams] "
    "[--deck DECK]\n"
    "                     [--incomplete]\n"
    "       kestravon-dump frequencies METFILE\n"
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
    "  frequencies METFILE\n"
    "                the joint frequency of a meteorology file's hours (unit 11) by stability\n"
    "                class, 16 direction sectors and 6 speed classes (0-3, 4-6, 7-10, 11-16,\n"
    "                17-21, above 21 knots), calms apart, as kestravon-met --frequencies writes\n"
    "                it: stability_class,sector,from_deg,speed_kn,hours,fraction\n"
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
    "  --incomplete  take a file without its end-of-file mark (the FILE.incomplete of a run\n"
    "                that stopped, or a file cut after a whole record) and write the records\n"
    "                it holds; without it such a file is refused as incomplete\n"
    "  --help        this text\n"
    "  --version     the program's version\n"
    "\n"
    "A receptor the model did not evaluate (stored as 9.9999E30) has an empty cell in the CSV\n"
    "and the concentration -999.00000 in a plot file.\n"
    "\n"
    "The file is read twice, once to check it whole and once to write it, in the same memory\n"
    "whatever its length; it must be a regular file (not a pipe).\n"
    "\n"
    "Exit status: 0 when the whole file was read and written; 1 for a file that cannot be read,\n"
    "is damaged, truncated or incomplete (\"incomplete: the run stopped\"), or of another kind\n"
    "(a message naming the record, and the kind the file looks like, goes to standard error and\n"
    "nothing to standard output); 2 for bad arguments.\n";

struct Arguments {
  std::string kind, file, deck;
  bool longForm = false, grams = false, incomplete = false;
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
    } else if (arg == "--incomplete") {
      a.incomplete = true;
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
      a.kind != "plot" && a.kind != "frequencies") {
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

// Standard output through a buffer of bounded size. In the first pass nothing is formed or
// written (on() is false): that pass only reads the file through to its end.
class Csv {
 public:
  Csv(bool grams, bool on) : grams_(grams), on_(on) {}
  bool on() const { return on_; }
  std::string text;

  void concentration(float g) {
    if (!kvtool::notEvaluated(g)) text += kvtool::shortest(grams_ ? g : kvtool::toMicrograms(g));
  }
  void number(float v) { text += kvtool::shortest(v); }
  void number(long v) { text += std::to_string(v); }
  void sep() { text += ','; }
  void end() {
    text += '\n';
    if (text.size() >= kFlushAt) flush();
  }
  void flush() {
    if (!on_) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      throw kvtool::ToolError("cannot write standard output");
    }
    text.clear();
  }
  const char* unit() const { return grams_ ? "g_m3" : "ug_m3"; }

 private:
  static constexpr size_t kFlushAt = size_t{1} << 16;
  bool grams_, on_;
};

// What the first pass learns for the second: the number of records and, of a plot, the kind.
struct Pass {
  size_t records = 0;
  bool hourly = true;
};

Pass dumpConcentrations(const Arguments& a, Csv& csv) {
  const bool hourly = a.kind == "hourly";
  const auto kind = hourly ? kvtool::ConcentrationKind::Hourly : kvtool::ConcentrationKind::Period;
  kvtool::ConcentrationReader in(a.file, kind, a.incomplete);
  const kvtool::ConcentrationFile& f = in.head();
  const char* hourName = hourly ? "hour" : "start_hour";
  if (csv.on()) {
    if (a.longForm) {
      csv.text += std::string("day,") + hourName + ",receptor,x,y,concentration_" + csv.unit();
    } else {
      csv.text += std::string("day,") + hourName;
      for (int32_t j = 1; j <= f.NREC; ++j) csv.text += ",R" + std::to_string(j);
    }
    csv.end();
  }
  kvtool::RecordKind seen;
  for (kvtool::ConcentrationRecord r; in.next(r);) {
    seen.add(r);
    if (!csv.on()) continue;
    if (a.longForm) {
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
    } else {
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
  // With NAVG = 1 the two kinds hold the same values; otherwise the records' hours tell them.
  const auto found = seen.kind(f.header.NAVG);
  if (f.header.NAVG > 1 && found && *found != kind) {
    throw kvtool::ToolError(a.file + ": the records are " +
                            (hourly ? "NAVG = " + std::to_string(f.header.NAVG) +
                                          " hours apart: period records; use "
                                          "'period'"
                                    : std::string("one hour apart: hourly records; use 'hourly'")));
  }
  return {seen.records(), hourly};
}

Pass dumpPartial(const Arguments& a, Csv& csv) {
  kvtool::PartialReader in(a.file, a.incomplete);
  if (csv.on()) {
    csv.text += std::string("year,day,hour,receptor,source,concentration_") + csv.unit();
    csv.end();
  }
  Pass pass;
  kvtool::PartialRecord r;
  for (kvtool::PartialReader::Item item; (item = in.next(r)) != kvtool::PartialReader::Item::End;) {
    if (item != kvtool::PartialReader::Item::Partial) continue;
    ++pass.records;
    if (!csv.on()) continue;
    for (int32_t i = 0; i < in.period().NPT; ++i) {
      csv.text += std::to_string(r.IYR) + ',' + std::to_string(r.JDAY) + ',' +
                  std::to_string(r.IHR) + ',' + std::to_string(r.J) + ',' + std::to_string(i + 1) +
                  ',';
      csv.concentration(r.CPART[i]);
      csv.end();
    }
  }
  return pass;
}

Pass dumpRestart(const Arguments& a, Csv& csv) {
  const auto r = kvtool::readRestartFile(a.file);
  if (!csv.on()) return {1, false};
  csv.text += std::string("item,slot,receptor,rank,value,day,hour,calm\n");
  auto scalar = [&](const char* name, std::string value) {
    csv.text += std::string(name) + ",,,," + value + ",,,";
    csv.end();
  };
  scalar("IDAY", std::to_string(r->IDAY));
  scalar("NHRS", std::to_string(r->NHRS));
  scalar("STDAY", kvtool::shortest(r->STDAY));
  scalar("STHR", kvtool::shortest(r->STHR));
  scalar("NCALMR", std::to_string(r->NCALMR));
  for (int j = 1; j <= kv::kRestartReceptors; ++j) {
    csv.text += "PORSUM,," + std::to_string(j) + ",,";
    csv.concentration(r->PORSUM[static_cast<size_t>(j - 1)]);
    csv.text += ",,,";
    csv.end();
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
                    std::to_string(calm ? hour - 100 : hour) + ',' + (calm ? "1" : "0");
        csv.end();
      }
    }
  }
  return {1, false};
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

// The first pass tells the kind and counts the records; the second, knowing both for the header,
// writes the lines: the mean of every receptor for an hourly file, every period's values for a
// period file.
Pass dumpPlot(const Arguments& a, Csv& csv, const Pass& first) {
  // Both kinds have the same shape; read as hourly and tell them apart by the records' hours.
  kvtool::ConcentrationReader in(a.file, kvtool::ConcentrationKind::Hourly, a.incomplete);
  const kvtool::ConcentrationFile& f = in.head();
  const size_t n = static_cast<size_t>(f.NREC);
  std::vector<float> elevation(n, 0.0f);
  if (csv.on()) {
    if (!a.deck.empty()) {
      const kvtool::RunDeck deck = kvtool::readRunDeck(a.deck, kvtool::DeckExtent::kReceptors);
      kvtool::checkSameReceptors(deck, a.deck, f.XR, f.YR, a.file);
      for (size_t j = 0; j < n; ++j) elevation[j] = deck.receptors[j].elevation;
    }
    const std::string periods = std::to_string(first.records);
    csv.text += std::string("* KESTRAVON ") + kv::programVersion() + " PLOT FILE OF " +
                (first.hourly ? "PERIOD-OF-RECORD AVERAGE" : "AVERAGING-PERIOD") +
                " CONCENTRATIONS\n";
    for (int k = 1; k <= 3; ++k) csv.text += "* TITLE: " + f.header.titleLine(k) + "\n";
    if (first.hourly) {
      csv.text +=
          "*         AVERAGING TIME: " + periods + " HOURS (THE MEAN OF ALL HOURLY VALUES)\n";
    } else {
      csv.text += "*         AVERAGING TIME: " + std::to_string(f.header.NAVG) + " HOURS, " +
                  periods + " PERIODS\n";
    }
    csv.text += "*         FOR A TOTAL OF " + std::to_string(f.NREC) + " RECEPTORS.\n";
    csv.text +=
        "*         CONCENTRATIONS IN MICROGRAMS/M**3; -999.00000 MARKS A RECEPTOR NOT EVALUATED; "
        "ZELEV IN METRES\n";
    csv.text += std::string("*         FORMAT: ") + kPlotLayout + "\n";
    csv.text += plotHeading();
  }
  static const kv::RecordLayout kLine(kPlotLayout);
  auto line = [&](size_t j, float g, int32_t hours, const std::string& label) {
    const float ug = kvtool::notEvaluated(g) ? kPlotNotEvaluated : kvtool::toMicrograms(g);
    csv.text += kLine.format({f.XR[j], f.YR[j], ug, elevation[j], hours, std::string_view(label)});
    csv.end();
  };
  kvtool::RecordKind seen;
  std::vector<double> sum(n, 0.0);
  std::vector<bool> evaluated(n, true);
  for (kvtool::ConcentrationRecord r; in.next(r);) {
    seen.add(r);
    if (!csv.on()) continue;
    if (first.hourly) {
      for (size_t j = 0; j < n; ++j) {
        if (kvtool::notEvaluated(r.values[j])) evaluated[j] = false;
        sum[j] += r.values[j];
      }
    } else {
      char label[16];
      std::snprintf(label, sizeof label, "D%03dH%02d", static_cast<int>(r.JDAY % 1000),
                    static_cast<int>(r.hour % 100));
      for (size_t j = 0; j < n; ++j) line(j, r.values[j], f.header.NAVG, label);
    }
  }
  if (!csv.on()) {
    const auto kind = seen.kind(f.header.NAVG);
    if (!kind) {
      throw kvtool::ToolError(a.file + ": the records are neither one hour nor NAVG = " +
                              std::to_string(f.header.NAVG) +
                              " hours apart: not an hourly or period concentration file");
    }
    if (seen.records() == 0) {
      throw kvtool::ToolError(a.file + ": the file holds no hourly records");
    }
    return {seen.records(), *kind == kvtool::ConcentrationKind::Hourly};
  }
  if (first.hourly) {
    const double periods = static_cast<double>(seen.records());
    for (size_t j = 0; j < n; ++j) {
      const float mean =
          evaluated[j] ? static_cast<float>(sum[j] / periods) : kvtool::kNotEvaluatedFloor;
      line(j, mean, static_cast<int32_t>(seen.records()), "POR");
    }
  }
  return first;
}

Pass dumpAny(const Arguments& a, Csv& csv, const Pass& first) {
  if (a.kind == "hourly" || a.kind == "period") return dumpConcentrations(a, csv);
  if (a.kind == "partial") return dumpPartial(a, csv);
  if (a.kind == "restart") return dumpRestart(a, csv);
  return dumpPlot(a, csv, first);
}

int unitOfKind(const std::string& kind) {
  if (kind == "partial") return 10;
  if (kind == "period") return 13;
  if (kind == "restart") return 14;
  return 12;
}

// The frequency table of a meteorology file: a year is a few hundred kilobytes, read whole.
int dumpFrequencies(const Arguments& a) {
  if (a.longForm || a.grams || a.incomplete || !a.deck.empty()) {
    throw kvtool::UsageError("frequencies takes only the meteorology file");
  }
  kvtool::MetFileRecords f;
  try {
    f = kvtool::readMetFileRecords(a.file);
  } catch (const kvtool::ToolError& e) {
    throw kvtool::ToolError(e.what() + kvtool::otherKindHint(a.file, 11));
  }
  const std::string csv = kvtool::windFrequencyCsv(kvtool::windFrequencies(f.days));
  std::fwrite(csv.data(), 1, csv.size(), stdout);
  if (std::fflush(stdout) != 0) throw kvtool::ToolError("cannot write standard output");
  return 0;
}

int dump(const std::vector<std::string>& args) {
  const Arguments a = parseArguments(args);
  if (a.kind == "frequencies") return dumpFrequencies(a);
  struct stat st {};
  if (::stat(a.file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw kvtool::ToolError(a.file +
                            ": not a regular file (the dump reads its file twice: once to "
                            "check it whole, once to write it)");
  }
  Pass first;
  try {
    Csv check(a.grams, false);
    first = dumpAny(a, check, first);
  } catch (const kvtool::ToolError& e) {
    // A file of another kind says which kind it looks like.
    throw kvtool::ToolError(e.what() + kvtool::otherKindHint(a.file, unitOfKind(a.kind)));
  }
  Csv csv(a.grams, true);
  dumpAny(a, csv, first);
  csv.flush();
  if (std::fflush(stdout) != 0) throw kvtool::ToolError("cannot write standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kvtool::toolMain("kestravon-dump", kUsage, argc, argv, dump);
}
