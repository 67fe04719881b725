#pragma once
// Binding of unit numbers to files. Units 5 and 6 are standard input and output; every other
// unit takes the next unused command-line name on its first use. When no name is left the prompt
// "File name missing or blank - please enter file name" / "UNIT nn? " goes to the terminal and
// the name is read from it; without a terminal the run stops with a message naming the unit.
//
// The files the run writes (units 1, 10, 12, 13, 14) are OutputFiles: each is written under a
// temporary name beside its final one and locked against other runs; commitOutputs puts them in
// place at the normal end of the run or segment, keepIncomplete keeps what a stopped run wrote as
// NAME.incomplete.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "records/CardReader.h"
#include "records/OutputFile.h"
#include "records/OutputSet.h"
#include "records/PrintFile.h"
#include "records/RecordFile.h"
#include "records/Stop.h"

namespace kv {

// The units a run binds to files besides the deck (5) and the report (6), one row each, in the
// order a run binds them to positional names: unit 14 stands twice, read first by a continued
// segment and written last by a first one.
enum class UnitUse : uint8_t { kRead, kWrite };
struct UnitSpec {
  int number;
  UnitUse use;          // what the run does with the file at this place in the order
  const char* purpose;  // as the prompt and the binding list say it ("hourly concentrations")
  const char* flag;     // the option that names its file ("--hourly")
};
inline constexpr std::array<UnitSpec, 8> kUnitTable{{
    {11, UnitUse::kRead, "meteorology", "--met"},
    {14, UnitUse::kRead, "restart record", "--restart"},
    {10, UnitUse::kWrite, "partial concentrations", "--partial"},
    {12, UnitUse::kWrite, "hourly concentrations", "--hourly"},
    {13, UnitUse::kWrite, "averaging-period concentrations", "--period"},
    {15, UnitUse::kRead, "hourly emissions", "--emissions"},
    {1, UnitUse::kWrite, "card images of the period averages", "--cards"},
    {14, UnitUse::kWrite, "restart record", "--restart"},
}};

class Units {
 public:
  Units(std::FILE* in = stdin, std::FILE* out = stdout);
  ~Units();
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  void setArguments(std::vector<std::string> names) { args_ = std::move(names); }
  // A name given for one unit (--hourly FILE and the like) in place of the positional list.
  void bindNamed(int unit, std::string name);
  // The units the run uses, in the order of their first use: each is bound now (positional names
  // in that order, a missing one asked for); a name the run does not use stops it, before any
  // output is opened. Then the bindings are listed once on standard error.
  void bindAll(const std::vector<int>& unitsInOrder);
  // When standard output is a regular file, the report is locked as the outputs are, so that two
  // runs never write into one report: a report that another run holds stops this run before it
  // writes a byte of it. Released by the destructor.
  void lockReport();
  // What a unit is for, as the prompt and the binding list say it ("hourly concentrations").
  static const char* purposeOf(int unit);
  // A check reads past no set of files left half in place by a run that stopped (it stops); a run
  // completes the set when it binds a file of it (records/OutputSet.h).
  void setCheckOnly(bool checkOnly) { checkOnly_ = checkOnly; }
  // The same for every file the command line names, before the run reads any of them.
  void finishInterruptedSets();
  // The terminal asked for a missing file name ("/dev/tty"); tests point it elsewhere.
  void setConsole(std::string path) { console_ = std::move(path); }

  // The file name bound to a unit, binding it on first use.
  const std::string& nameOf(int unit);
  // A name is bound to the unit, or a positional one is left for it to take without asking.
  bool hasName(int unit) const {
    return bound_.at(static_cast<size_t>(unit)) || nextArg_ < args_.size();
  }
  // A binary unit connected on first use (10 to 15): for reading; for writing, as a new file; for
  // updating, continuing a copy of the file that earlier segments wrote.
  RecordFile& input(int unit);
  RecordFile& output(int unit);
  RecordFile& update(int unit);
  // The card-image file (unit 1): a text file of 79-column cards, one per line, CR LF line ends.
  // Created on the first card, or before it by openCardImages.
  void writeCardImage(std::string_view card);
  void openCardImages();

  // The normal end of the run or of a segment (end marks on units 10, 12, 13 are written by their
  // owners before): every output is flushed and synced; at the end of a segment the manifest
  // beside the restart record gives the size and SHA-256 of each (records/OutputSet.h); with more
  // than one file to put in place the journal of the set is written beside each; then every file
  // is renamed into place, units 10, 12, 13 and 1 first and the restart record (unit 14) last,
  // and the journals removed. A unit 14 the run never wrote is dropped. A failure before the
  // journals stops the run, and the outputs stay for keepIncomplete; one after them leaves the
  // set to the next run, which completes it.
  void commitOutputs();
  // The stop on an error: every output to which the run wrote a record is kept as NAME.incomplete,
  // without an end mark, and its final name keeps what an earlier run left there; the temporary
  // files of the others are removed. Never throws.
  void keepIncomplete();
  // Closes every file: the outputs still under temporary names are committed as at the normal end
  // (a run that stopped calls keepIncomplete first).
  void closeAll();

  CardReader card;  // unit 5
  PrintFile print;  // unit 6
  // One binary record being built or read, reused by every record of the run so that nothing is
  // allocated per hour (its capacity holds the largest record, the 54740-byte restart record).
  RecordBuffer scratch;

 private:
  void refuseSharedFile(int unit, const std::string& name) const;
  void refuseStandardStreams(int unit);
  std::FILE* in_;
  std::FILE* out_;
  OutputFile report_;  // the lock of the report, when it is a regular file
  bool checkOnly_ = false;
  OutputFile manifestFile_;  // the manifest a segment writes beside its restart record
  bool committing_ = false;  // the journals are written: the set is the next run's to complete
  // The manifest of the segment before, read with its restart record by a continued segment.
  std::vector<ManifestEntry> manifest_;
  std::string manifestPath_;
  bool hasManifest_ = false;
  void bound(int unit);
  void checkContinued(int unit);
  void writeManifest();
  std::vector<std::string> args_;
  size_t nextArg_ = 0;
  bool named_ = false;  // the files were given by name
  std::array<std::string, 16> names_;
  std::array<bool, 16> bound_{};
  std::array<RecordFile, 16> files_;
  std::array<OutputFile, 16> outputs_;  // of the units the run writes
  std::array<bool, 16> writes_{};       // the unit's file is an output, open
  std::FILE* cards_ = nullptr;          // unit 1
  long cardCount_ = 0;                  // card images written
  bool cardsFailed_ = false;
  std::string console_ = "/dev/tty";
  RecordFile& file(int unit);
  std::string askName(int unit);
  RecordFile& openOutput(int unit, OutputFile::Start start);
  void finishUnit(int unit);
  void closeCardImages();
  void unlockAll();
};

}  // namespace kv
