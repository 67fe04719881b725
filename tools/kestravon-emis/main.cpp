// kestravon-emis: makes the hourly emission file (unit 15) from a plain text table, one line per
// hour, and dumps such a file back into the table that makes it again.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/Outputs.h"
#include "common/RecordReader.h"
#include "common/ResultFiles.h"
#include "common/TableText.h"
#include "common/Tool.h"
#include "records/EmissionRecord.h"
#include "records/RecordFile.h"
#include "run/Capacities.h"

namespace {

using kvtool::ToolError;

const char* const kUsage =
    "usage: kestravon-emis TABLE EMISFILE\n"
    "       kestravon-emis --dump EMISFILE\n"
    "       kestravon-emis --help | --version\n"
    "\n"
    "Makes the hourly emission file that kestravon reads as unit 15 (option 6) from TABLE ('-'\n"
    "for standard input), or with --dump prints the table of an existing file on standard\n"
    "output.\n"
    "\n"
    "TABLE has one line per hour, in the order in which the run processes its hours; values are\n"
    "separated by blanks or a comma; '#' starts a comment. The columns are the year (two digits,\n"
    "0 to 99), the Julian day (1 to 366), the hour (1 to 24), then the emission rate (g/s, 0 or\n"
    "more) of the selected pollutant for each point source in the order of the source cards:\n"
    "the same number of rates, 1 to 250, on every line. An hour may appear only once. Each line\n"
    "becomes one record: the date year x 100000 + day x 100 + hour, then the rates.\n"
    "\n"
    "On any error the program names the line and the column, writes no file and exits with\n"
    "status 1 (2 for a wrong command line). --dump of a file of another kind says which kind it\n"
    "looks like.\n";

struct EmisRecord {
  int32_t date = 0;
  std::vector<float> rates;
};

std::vector<EmisRecord> parseTable(const std::string& text, const std::string& name) {
  using kvtool::parseInt;
  using kvtool::where;
  std::vector<EmisRecord> recs;
  std::map<int32_t, int> seen;  // date -> line
  size_t rates = 0;
  int ratesLine = 0;
  for (const kvtool::TableLine& line : kvtool::splitTable(text, name)) {
    const int n = line.number;
    const auto& f = line.fields;
    if (line.directive) throw ToolError{where(name, n, 1, "directive") + "no directives here"};
    if (f.size() < 4) {
      throw ToolError{where(name, n, static_cast<int>(f.size()) + 1, "values") +
                      "expected the year, day, hour and at least one rate"};
    }
    if (f.size() - 3 > static_cast<size_t>(kv::kMaxSources)) {
      throw ToolError{where(name, n, kv::kMaxSources + 4, "emission rate") + "more than " +
                      std::to_string(kv::kMaxSources) + " sources"};
    }
    if (ratesLine == 0) {
      rates = f.size() - 3;
      ratesLine = n;
    } else if (f.size() - 3 != rates) {
      throw ToolError{
          where(name, n, static_cast<int>(std::min(f.size(), rates + 3)) + 1, "emission rate") +
          std::to_string(f.size() - 3) + " rates, but line " + std::to_string(ratesLine) + " has " +
          std::to_string(rates)};
    }
    const int32_t y = parseInt(f[0], 0, 99, where(name, n, 1, "year"));
    const int32_t d = parseInt(f[1], 1, 366, where(name, n, 2, "Julian day"));
    const int32_t h = parseInt(f[2], 1, 24, where(name, n, 3, "hour"));
    EmisRecord r;
    r.date = y * 100000 + d * 100 + h;
    if (const auto it = seen.find(r.date); it != seen.end()) {
      throw ToolError{where(name, n, 3, "hour") + "day " + std::to_string(d) + " hour " +
                      std::to_string(h) + " is already on line " + std::to_string(it->second)};
    }
    seen[r.date] = n;
    for (size_t k = 3; k < f.size(); ++k) {
      const std::string at = where(name, n, static_cast<int>(k) + 1, "emission rate");
      const float q = kvtool::parseReal<float>(f[k], at);
      if (q < 0.0f) throw ToolError{at + f[k] + " is out of range (0 or more)"};
      r.rates.push_back(q);
    }
    recs.push_back(std::move(r));
  }
  if (recs.empty()) throw ToolError{name + ": the table holds no hourly lines"};
  return recs;
}

void writeEmisFile(const std::vector<EmisRecord>& recs, const std::string& target) {
  kvtool::writeRecordOutput(target, [&](kv::RecordFile& file) {
    kv::RecordBuffer rec(kv::emissionRecordBytes(kv::kMaxSources));
    for (const EmisRecord& r : recs) {
      kv::putEmissionRecord(rec, r.date, r.rates);
      file.write(rec);
    }
  });
}

// Every record of the file in order, one at a time, through one reusable record.
template <class Visit>
void forEachEmisRecord(const std::string& path, Visit&& visit) {
  static constexpr std::string_view kWhat = "emission record: the date and whole rates";
  kvtool::RecordReader in(path, 15);
  kv::RecordBuffer rec(kv::emissionRecordBytes(kv::kMaxSources));
  EmisRecord r;
  r.rates.reserve(static_cast<size_t>(kv::kMaxSources));
  while (in.next(rec, kWhat)) {
    if (rec.size() < kv::emissionRecordBytes(1) || rec.size() % 4 != 0) {
      in.failHere(kWhat,
                  std::to_string(rec.size()) + " bytes is not a date followed by whole rates");
    }
    r.rates.resize((rec.size() - kv::emissionRecordBytes(0)) / 4);
    kv::getEmissionRecord(rec, r.date, r.rates);
    visit(r);
  }
}

constexpr const char* kDumpHeader = "# year day hour, then the rate (g/s) of sources 1 to ";

// The table line of record k (from 0) of a file whose first record has `rates` rates.
std::string dumpLine(const EmisRecord& r, size_t k, size_t rates, const std::string& path) {
  auto fault = [&](const std::string& what) {
    return ToolError{path + ": record " + std::to_string(k + 1) + ": " + what +
                     " cannot be written in the table"};
  };
  const int32_t y = r.date / 100000, d = r.date / 100 % 1000, h = r.date % 100;
  if (r.date < 0 || y > 99 || d < 1 || d > 366 || h < 1 || h > 24) {
    throw fault("date " + std::to_string(r.date));
  }
  if (r.rates.size() != rates || rates > static_cast<size_t>(kv::kMaxSources)) {
    throw fault(std::to_string(r.rates.size()) + " rates (the first record has " +
                std::to_string(rates) + ", at most " + std::to_string(kv::kMaxSources) + ")");
  }
  std::string out = std::to_string(y) + " " + std::to_string(d) + " " + std::to_string(h);
  for (size_t s = 0; s < rates; ++s) {
    const float q = r.rates[s];
    if (!std::isfinite(q) || q < 0.0f) {
      throw fault("rate " + kvtool::shortestFixed(q) + " of source " + std::to_string(s + 1));
    }
    out += " " + kvtool::shortestFixed(q);
  }
  out += "\n";
  return out;
}

bool sameRecords(const std::vector<EmisRecord>& a, const std::vector<EmisRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].date != b[k].date || a[k].rates.size() != b[k].rates.size() ||
        std::memcmp(a[k].rates.data(), b[k].rates.data(), 4 * a[k].rates.size()) != 0) {
      return false;
    }
  }
  return true;
}

// The table of a file, streamed: a first pass reads every record, forms its line and reads the
// line back (the dump must make the same file), a second writes the lines, so that a file that
// cannot be dumped whole gives nothing on standard output, in the same memory whatever its length.
void dumpEmisFile(const std::string& path) {
  size_t rates = 0, count = 0;
  std::set<int32_t> dates;
  try {
    forEachEmisRecord(path, [&](const EmisRecord& r) {
      if (count == 0) rates = r.rates.size();
      const std::string line = dumpLine(r, count++, rates, path);
      const std::vector<EmisRecord> back = parseTable(line, "dump");
      if (!sameRecords(back, {r}) || !dates.insert(r.date).second) {
        throw ToolError{path + ": the dump would not make the same file"};
      }
    });
    if (count == 0) throw ToolError{path + ": the file holds no records"};
  } catch (const ToolError& e) {
    // A file of another kind (files given in another order) says which kind it looks like.
    throw ToolError{e.what() + kvtool::otherKindHint(path, 15)};
  }
  std::string out = kDumpHeader + std::to_string(rates) + "\n";
  size_t k = 0;
  forEachEmisRecord(path, [&](const EmisRecord& r) {
    out += dumpLine(r, k++, rates, path);
    if (out.size() >= (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  });
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int run(const std::vector<std::string>& args) {
  using kvtool::UsageError;
  if (!args.empty() && args[0] == "--dump") {
    if (args.size() != 2) throw UsageError("--dump takes one file name");
    dumpEmisFile(args[1]);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-') kvtool::unknownArgument(a);
  }
  if (args.size() != 2) throw UsageError("expected TABLE and EMISFILE");
  kvtool::checkOutputs({args[0]}, {{args[1], kvtool::OutputKind::kRecords, 15}});
  const std::string tableName = args[0] == "-" ? "standard input" : args[0];
  writeEmisFile(parseTable(kvtool::readAll(args[0]), tableName), args[1]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return kvtool::toolMain("kestravon-emis", kUsage, argc, argv, run);
}
