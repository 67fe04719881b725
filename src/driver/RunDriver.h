#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dispersion/HourlyConcentrations.h"
#include "run/Run.h"

namespace kv {

// The whole run: the banner, the input phase, the day, averaging-period and hour loops, and the
// end of the run or of a segment, with `work` the dispersion's tables kept over the whole run.
// With `threads` above 1 the hours of each averaging period are computed side by side; the
// report and the files are the same for every thread count. Returns normally at the end of the
// run or of a segment; a stop on an error throws RunStop.
void runModel(Run& run, DispersionWork& work, int32_t threads = 1);

// The input phase up to the receptors: control, parameter, source, significant-source,
// meteorology identifiers and receptor cards, with their pages. `metIdentifiers` takes the
// identifiers card when the meteorology comes from the file: the run compares it with the file's
// header (checkMetIdentifiers); a program that wants only the deck's positions passes over it.
void readDeckToReceptors(Run& run, const std::function<void(Run&)>& metIdentifiers);

// The input phase up to the restart record: readDeckToReceptors with the meteorology file's kind
// (checkFileKind with `otherUnitsOnly`) and identifiers checked, then the segmented-run card and
// the restart record. Shared by a run and a check.
void readRunDescription(Run& run, bool otherUnitsOnly);

// The banner page that opens every report.
void printBannerPage(Run& run);

// The units this run uses, in the order of their first use: the meteorology file's identifiers,
// the restart record of a continued segment, the headers of units 10, 12 and 13, the first hour's
// emissions, the first period's card images and the restart record at the end of a first segment.
std::vector<int> unitsInOrderOfUse(const Run& run);

// The day loop: each day's meteorology record and start hour, then the day's averaging periods,
// each made by `period` (which advances NPDONE and NHDAY), until the run or the segment ends.
enum class RunEnd { kRun, kSegment };
// `readDay` reads the day's meteorology record (readMetDay, or one read ahead).
RunEnd runDays(Run& run, const std::function<void(Run&)>& period,
               const std::function<void(Run&)>& readDay);

// A whole run as the program makes it: the deck from `in`, the report and the stop line to `out`,
// the unit file names in order of first use. Returns the exit status (0 normal end or completed
// segment, 1 stop on an error, 2 internal error).
// With `checkOnly` the deck and its input files are validated and nothing is computed; with
// `strict` an implausible input value stops the run instead of giving a warning.
// Files given by name (--hourly FILE and the like) in place of the positional list: unit, name.
// `threads` as for runModel.
using NamedFiles = std::vector<std::pair<int, std::string>>;

int runProgram(std::FILE* in, std::FILE* out, const std::vector<std::string>& fileNames,
               bool checkOnly = false, bool strict = false, const NamedFiles& named = {},
               int32_t threads = 1);

}  // namespace kv
