#include "records/Units.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "records/Sha256.h"
#include "records/Stop.h"

namespace kv {

namespace {

bool blank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  // Only the ends are cut, so blanks inside a file name stay. For " ab\n", a is 1 and b is 2,
  // which gives a length of 2.
  return s.substr(a, b - a + 1);
}

// What a name stands for when two names are compared: the file (its device and inode) where one
// exists, else the path it would be made at.
struct FileIdentity {
  bool exists = false;
  bool device = false;  // a character or block device, which runs may share
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;
  bool operator==(const FileIdentity& o) const {
    if (exists != o.exists) return false;
    return exists ? dev == o.dev && ino == o.ino : path == o.path;
  }
};

FileIdentity identityOf(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

FileIdentity identityOf(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) return identityOf(st);
  FileIdentity id;
  std::error_code ec;
  const auto resolved = std::filesystem::weakly_canonical(name, ec);
  id.path = ec ? name : resolved.string();
  return id;
}

// A unit the run writes at some place of the order (unit 14 at the end of a first segment).
bool isWritten(int unit) {
  for (const UnitSpec& spec : kUnitTable) {
    if (spec.number == unit && spec.use == UnitUse::kWrite) return true;
  }
  return false;
}

}  // namespace

Units::Units(std::FILE* in, std::FILE* out)
    : card(in), print(out), scratch(65536), in_(in), out_(out) {}

void Units::lockReport() {
  const int fd = ::fileno(out_);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::array<char, 4096> path{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path.data(), path.size() - 1);
  if (n <= 0 || path[0] != '/') return;
  const std::string name(path.data(), static_cast<size_t>(n));
  struct stat named {};
  // A report whose file has been removed or replaced meanwhile has no name to lock.
  if (::stat(name.c_str(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino) {
    return;
  }
  if (!report_.lockInPlace(name, "unit 6")) {
    // A folder where no lock file can be made: the report is written without one.
  }
}

Units::~Units() {
  keepIncomplete();
}

std::string Units::askName(int unit) {
  std::FILE* tty = std::fopen(console_.c_str(), "r+");
  if (tty == nullptr) {
    stopWithDiagnostic("no file name given for unit " + std::to_string(unit) +
                       " (give it on the command line; there is no terminal to ask)");
  }
  std::string name;
  for (;;) {
    std::fprintf(tty, "File name missing or blank - please enter file name\nUNIT %d (%s)? ", unit,
                 purposeOf(unit));
    std::fflush(tty);
    char line[4096];
    if (std::fgets(line, sizeof line, tty) == nullptr) {
      std::fclose(tty);
      stopIfSignalled();
      stopWithDiagnostic("no file name given for unit " + std::to_string(unit) +
                         " (the terminal gave none)");
    }
    name = trimmed(line);
    if (!name.empty()) break;
  }
  std::fclose(tty);
  return name;
}

const char* Units::purposeOf(int unit) {
  for (const UnitSpec& u : kUnitTable) {
    if (u.number == unit) return u.purpose;
  }
  return "file";
}

void Units::bindNamed(int unit, std::string name) {
  const size_t u = static_cast<size_t>(unit);
  named_ = true;
  refuseSharedFile(unit, name);
  names_[u] = std::move(name);
  bound_[u] = true;
  bound(unit);
}

// A file just bound to a unit may belong to a set of files an earlier run left half in place.
void Units::bound(int unit) {
  finishInterruptedSet(names_[static_cast<size_t>(unit)], !checkOnly_);
}

void Units::finishInterruptedSets() {
  for (const std::string& name : args_) {
    if (!blank(name)) finishInterruptedSet(trimmed(name), !checkOnly_);
  }
  for (size_t u = 0; u < names_.size(); ++u) {
    if (bound_[u]) finishInterruptedSet(names_[u], !checkOnly_);
  }
}

void Units::bindAll(const std::vector<int>& unitsInOrder) {
  auto uses = [&](size_t u) {
    for (int unit : unitsInOrder) {
      if (static_cast<size_t>(unit) == u) return true;
    }
    return false;
  };
  if (named_) {
    for (size_t u = 0; u < names_.size(); ++u) {
      if (bound_[u] && !uses(u)) {
        stopWithDiagnostic("unit " + std::to_string(u) + " (" + purposeOf(static_cast<int>(u)) +
                           ") is given the file " + names_[u] +
                           ", but this run does not use that unit (see its options)");
      }
    }
  } else {
    // Names beyond those the run uses would be silently ignored, or bound to the wrong unit by
    // a user who counted differently: refused before any of them is bound.
    size_t wanted = 0;
    for (int unit : unitsInOrder) {
      if (!bound_[static_cast<size_t>(unit)]) ++wanted;
    }
    if (args_.size() - nextArg_ > wanted) {
      std::string extra;
      for (size_t k = nextArg_ + wanted; k < args_.size(); ++k) extra += " " + args_[k];
      stopWithDiagnostic("this run uses " + std::to_string(unitsInOrder.size()) +
                         " files, and the command line names more; not used:" + extra);
    }
  }
  // Every name is bound first, in the order of use, so that the positional names go to the units
  // in that order whatever the checks below look at first.
  for (int unit : unitsInOrder) nameOf(unit);
  for (int unit : unitsInOrder) refuseStandardStreams(unit);
  for (int unit : unitsInOrder) {
    if (isWritten(unit)) OutputFile::refuseUnsafeLock(nameOf(unit), "unit " + std::to_string(unit));
  }
  for (int unit : unitsInOrder) {
    if (isWritten(unit) && OutputFile::heldByAnotherRun(nameOf(unit))) {
      stopWithDiagnostic("unit " + std::to_string(unit) + " (" + nameOf(unit) +
                         "): another run is writing this file; wait for that run to end, or "
                         "give this run another file");
    }
  }
  // One line, so that a log shows at a glance which file was which unit.
  std::string list = "kestravon: files:";
  if (unitsInOrder.empty()) list += " none";
  for (size_t k = 0; k < unitsInOrder.size(); ++k) {
    const int unit = unitsInOrder[k];
    const std::string& name = nameOf(unit);
    list += (k == 0 ? " unit " : "; unit ") + std::to_string(unit) + " (" + purposeOf(unit) + ") " +
            name;
  }
  list += "\n";
  std::fputs(list.c_str(), stderr);
}

// Two units on one file would interleave their records and damage both, or write over a file
// the run reads: the names are compared as files (a hard link, a symbolic link or /dev/stdin is
// the file it reaches), and as paths where no file exists yet.
void Units::refuseSharedFile(int unit, const std::string& name) const {
  const FileIdentity mine = identityOf(name);
  for (size_t other = 0; other < names_.size(); ++other) {
    if (!bound_[other]) continue;
    if (mine == identityOf(names_[other])) {
      stopWithDiagnostic("units " + std::to_string(other) + " and " + std::to_string(unit) +
                         " are both given the file " + name +
                         "; each unit needs a file of its own");
    }
  }
}

// A file the run writes must not be the deck it reads on standard input, and no file of a unit
// may be the report or the diagnostics (standard output and error), which the run writes beside
// it. A device such as /dev/null may serve both.
void Units::refuseStandardStreams(int unit) {
  const std::string& name = nameOf(unit);
  const FileIdentity mine = identityOf(name);
  if (!mine.exists || mine.device) return;
  struct Stream {
    int fd;
    bool forOutputsOnly;
    const char* what;
  };
  const Stream streams[] = {{::fileno(in_), true, "the deck the run reads on standard input"},
                            {::fileno(out_), false, "the report the run writes on standard output"},
                            {2, false, "the diagnostics the run writes on standard error"}};
  for (const Stream& s : streams) {
    struct stat st {};
    if (s.fd < 0 || ::fstat(s.fd, &st) != 0) continue;
    if (s.forOutputsOnly && !isWritten(unit)) continue;
    if (!(identityOf(st) == mine)) continue;
    stopWithDiagnostic("unit " + std::to_string(unit) + " (" + purposeOf(unit) +
                       ") is given the file " + name + ", which is " + s.what +
                       "; each unit needs a file of its own");
  }
}

const std::string& Units::nameOf(int unit) {
  if (unit < 0 || unit >= static_cast<int>(names_.size())) {
    throw std::logic_error("unit " + std::to_string(unit) + " is not a file unit");
  }
  size_t u = static_cast<size_t>(unit);
  if (!bound_[u]) {
    // A blank argument counts as missing and is asked for, but still uses up its place.
    std::string name;
    if (nextArg_ < args_.size()) name = trimmed(args_[nextArg_++]);
    if (blank(name)) name = askName(unit);
    refuseSharedFile(unit, name);
    names_[u] = std::move(name);
    bound_[u] = true;
    bound(unit);
  }
  return names_[u];
}

RecordFile& Units::file(int unit) {
  if (unit < 0 || unit >= static_cast<int>(files_.size()) || unit == 1 || unit == 5 || unit == 6) {
    throw std::logic_error("unit " + std::to_string(unit) + " is not a binary unit");
  }
  return files_[static_cast<size_t>(unit)];
}

// A continued segment reads the restart record and the units 12 and 13 of the segment before it:
// each must be the file that segment's manifest gives, when it left one.
void Units::checkContinued(int unit) {
  if (unit == 14 && !hasManifest_) {
    manifestPath_ = manifestName(nameOf(14));
    hasManifest_ = readManifest(nameOf(14), manifest_);
  }
  if (hasManifest_ && (unit == 12 || unit == 13 || unit == 14)) {
    checkAgainstManifest(manifest_, manifestPath_, unit, nameOf(unit));
  }
}

RecordFile& Units::input(int unit) {
  RecordFile& f = file(unit);
  if (!f.isOpen()) {
    checkContinued(unit);
    f.openRead(nameOf(unit), unit);
  }
  return f;
}

RecordFile& Units::openOutput(int unit, OutputFile::Start start) {
  RecordFile& f = file(unit);
  // An open unit is returned whatever `start` asks for, so repeated calls do not empty or
  // reposition it.
  if (f.isOpen()) return f;
  const size_t u = static_cast<size_t>(unit);
  const std::string& name = nameOf(unit);
  const std::string label = "unit " + std::to_string(unit);
  std::FILE* stream = outputs_[u].open(name, label, start);
  if (stream == nullptr) {
    // Saved at once, because building the message may change errno.
    int err = errno;
    stopWithDiagnostic(label + ": cannot open " + name + ": " + std::strerror(err));
  }
  // From here on, finishUnit and keepIncomplete know that this file has to be closed.
  writes_[u] = true;
  if (start == OutputFile::Start::kEmpty) {
    f.openWrite(stream, name, unit);
  } else {
    f.openUpdate(stream, name, unit);
  }
  return f;
}

RecordFile& Units::output(int unit) {
  return openOutput(unit, OutputFile::Start::kEmpty);
}

RecordFile& Units::update(int unit) {
  if (!file(unit).isOpen()) checkContinued(unit);
  return openOutput(unit, OutputFile::Start::kContinue);
}

// The size and SHA-256 of every file of the segment, by unit, in the manifest's temporary beside
// the restart record's; it is put in place with them.
void Units::writeManifest() {
  std::vector<ManifestEntry> entries;
  for (int unit : {10, 12, 13, 1, 14}) {
    const OutputFile& o = outputs_[static_cast<size_t>(unit)];
    if (!o.pending()) continue;
    ManifestEntry e;
    e.unit = unit;
    e.name = names_[static_cast<size_t>(unit)];
    if (!fileSha256(o.temporaryName(), e.size, e.sha256)) {
      const int err = errno;
      stopWithDiagnostic("unit " + std::to_string(unit) + " (" + e.name +
                         "): cannot read it back for the manifest: " + std::strerror(err));
    }
    entries.push_back(std::move(e));
  }
  const std::string name = manifestName(names_[14]);
  std::FILE* f = manifestFile_.open(name, "unit 14 (manifest)", OutputFile::Start::kEmpty, false);
  if (f == nullptr) {
    const int err = errno;
    stopWithDiagnostic("unit 14 (manifest): cannot create " + name + ": " + std::strerror(err));
  }
  const std::string text = manifestText(entries);
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && !closed) err = errno;
  if (!written || !closed) {
    stopWithDiagnostic("unit 14 (manifest): cannot write " + name + ": " + std::strerror(err));
  }
  manifestFile_.sync();
}

void Units::openCardImages() {
  if (cards_ != nullptr) return;
  const std::string& name = nameOf(1);
  cards_ = outputs_[1].open(name, "unit 1", OutputFile::Start::kEmpty);
  if (cards_ == nullptr) {
    int err = errno;
    stopWithDiagnostic("unit 1: cannot create " + name + ": " + std::strerror(err));
  }
  cardsFailed_ = false;
  // The buffer has to be set before the first write; it holds 65536 bytes.
  std::setvbuf(cards_, nullptr, _IOFBF, 1 << 16);
}

void Units::writeCardImage(std::string_view text) {
  openCardImages();
  // Counted before the write, so that the message names the card that failed and keepIncomplete
  // sees that writing had begun.
  ++cardCount_;
  if (std::fwrite(text.data(), 1, text.size(), cards_) != text.size() ||
      std::fputs("\r\n", cards_) == EOF) {
    const int err = errno;
    cardsFailed_ = true;
    stopWithDiagnostic("unit 1 (" + names_[1] + "): cannot write card image " +
                       std::to_string(cardCount_) + ": " + std::strerror(err));
  }
}

// The card images reach the file only with the last flush and the close: both are checked, once.
void Units::closeCardImages() {
  if (cards_ == nullptr) return;
  std::FILE* f = cards_;
  // Cleared before anything can throw, so a second call, such as the one in keepIncomplete,
  // returns at once instead of closing the stream twice.
  cards_ = nullptr;
  // When a write failure has been reported already, the flush is skipped and no second stop is
  // raised below; the stream is still closed.
  bool ok = cardsFailed_ || (std::fflush(f) == 0 && std::ferror(f) == 0);
  int err = errno;
  // The error of the close counts only if the flush succeeded, which keeps the first reason for
  // the message.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok && !cardsFailed_) {
    cardsFailed_ = true;
    stopWithDiagnostic("unit 1 (" + names_[1] + "): cannot write: " + std::strerror(err));
  }
}

void Units::unlockAll() {
  for (OutputFile& o : outputs_) o.unlock();
  manifestFile_.unlock();
}

void Units::finishUnit(int unit) {
  const size_t u = static_cast<size_t>(unit);
  if (writes_[u]) {
    // Cleared before the close, which can stop the run; keepIncomplete then does not close the
    // file again.
    writes_[u] = false;
    files_[u].close();
  }
  outputs_[u].sync();
}

void Units::commitOutputs() {
  // A unit 14 bound for the end of a segment that the run never reached holds no record: the
  // restart record already there stays.
  if (writes_[14] && !files_[14].wroteRecords()) {
    writes_[14] = false;
    files_[14].close();
    outputs_[14].discard();
  }
  // First what a full or failing disk makes fail, for every file, so that such a failure leaves
  // all the earlier files in place; then the journal of the set, the renames, the restart record
  // last, and the end of the journal.
  for (int unit = 0; unit < static_cast<int>(files_.size()); ++unit) finishUnit(unit);
  closeCardImages();
  outputs_[1].sync();
  if (outputs_[14].pending()) writeManifest();
  OutputFile* const order[] = {&outputs_[10], &outputs_[12],  &outputs_[13],
                               &outputs_[1],  &manifestFile_, &outputs_[14]};
  std::vector<SetEntry> set;
  for (const OutputFile* o : order) {
    if (!o->pending()) continue;
    struct stat st {};
    ::stat(o->temporaryName().c_str(), &st);
    set.push_back({std::filesystem::absolute(o->temporaryName()).string(),
                   std::filesystem::absolute(o->target()).string(),
                   static_cast<long long>(st.st_size)});
  }
  if (set.size() > 1) {
    writeJournals(set, "the outputs of the run");
    committing_ = true;
  }
  for (OutputFile* o : order) o->commit();
  if (committing_) removeJournals(set);
  committing_ = false;
  unlockAll();
}

void Units::keepIncomplete() {
  if (committing_) {
    // Some files are in place, the rest wait under their temporaries: the journals list them all.
    committing_ = false;
    for (OutputFile& o : outputs_) o.abandon();
    manifestFile_.abandon();
    std::fputs(
        "kestravon: the run's files are not all in place; the journal beside each lists them, "
        "and the next run on any of them puts the rest in place\n",
        stderr);
    unlockAll();
    return;
  }
  manifestFile_.discard();
  for (size_t u = 0; u < files_.size(); ++u) {
    if (writes_[u]) {
      writes_[u] = false;
      try {
        files_[u].close();
      } catch (const RunStop& stop) {
        // Said here, since this stop goes no further; what reached the file is still kept.
        printStop(stop);
      }
    }
    if (u == 1) continue;
    // Kept without the end mark, so that the file never looks complete.
    if (files_[u].wroteRecords()) {
      outputs_[u].keepIncomplete(files_[u].lengthOfRecords());
    } else {
      outputs_[u].discard();
    }
  }
  try {
    closeCardImages();
  } catch (const RunStop& stop) {
    printStop(stop);  // as above
  }
  if (cardCount_ > 0) {
    outputs_[1].keepIncomplete();
  } else {
    outputs_[1].discard();
  }
  unlockAll();
}

void Units::closeAll() {
  commitOutputs();
  // Input files never have writes_ set, so commitOutputs leaves them open and they are closed
  // here.
  for (RecordFile& f : files_) f.close();
}

}  // namespace kv
