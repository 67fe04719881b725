#include "records/Units.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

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
  return s.substr(a, b - a + 1);
}

}  // namespace

Units::Units(std::FILE* in, std::FILE* out) : card(in), print(out), scratch(65536) {}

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
  for (int unit : unitsInOrder) {
    const bool written = unit == 1 || unit == 10 || unit == 12 || unit == 13 || unit == 14;
    if (written && OutputFile::heldByAnotherRun(nameOf(unit))) {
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

// Two units on one file would interleave their records and damage both.
void Units::refuseSharedFile(int unit, const std::string& name) const {
  std::error_code ec;
  const auto mine = std::filesystem::weakly_canonical(name, ec);
  for (size_t other = 0; other < names_.size(); ++other) {
    if (!bound_[other]) continue;
    std::error_code ec2;
    const auto theirs = std::filesystem::weakly_canonical(names_[other], ec2);
    const bool same = (!ec && !ec2) ? mine == theirs : name == names_[other];
    if (same) {
      stopWithDiagnostic("units " + std::to_string(other) + " and " + std::to_string(unit) +
                         " are both given the file " + name +
                         "; each unit needs a file of its own");
    }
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
  }
  return names_[u];
}

RecordFile& Units::file(int unit) {
  if (unit < 0 || unit >= static_cast<int>(files_.size()) || unit == 1 || unit == 5 || unit == 6) {
    throw std::logic_error("unit " + std::to_string(unit) + " is not a binary unit");
  }
  return files_[static_cast<size_t>(unit)];
}

RecordFile& Units::input(int unit) {
  RecordFile& f = file(unit);
  if (!f.isOpen()) f.openRead(nameOf(unit), unit);
  return f;
}

RecordFile& Units::openOutput(int unit, OutputFile::Start start) {
  RecordFile& f = file(unit);
  if (f.isOpen()) return f;
  const size_t u = static_cast<size_t>(unit);
  const std::string& name = nameOf(unit);
  const std::string label = "unit " + std::to_string(unit);
  std::FILE* stream = outputs_[u].open(name, label, start);
  if (stream == nullptr) {
    int err = errno;
    stopWithDiagnostic(label + ": cannot open " + name + ": " + std::strerror(err));
  }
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
  return openOutput(unit, OutputFile::Start::kContinue);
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
  std::setvbuf(cards_, nullptr, _IOFBF, 1 << 16);
}

void Units::writeCardImage(std::string_view text) {
  openCardImages();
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
  cards_ = nullptr;
  bool ok = cardsFailed_ || (std::fflush(f) == 0 && std::ferror(f) == 0);
  int err = errno;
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
}

void Units::finishUnit(int unit) {
  const size_t u = static_cast<size_t>(unit);
  if (writes_[u]) {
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
  // all the earlier files in place; then the renames, the restart record last.
  for (int unit = 0; unit < static_cast<int>(files_.size()); ++unit) finishUnit(unit);
  closeCardImages();
  outputs_[1].sync();
  for (int unit : {10, 12, 13, 1}) outputs_[static_cast<size_t>(unit)].commit();
  for (OutputFile& o : outputs_) {
    if (&o != &outputs_[14]) o.commit();
  }
  outputs_[14].commit();
  unlockAll();
}

void Units::keepIncomplete() {
  for (size_t u = 0; u < files_.size(); ++u) {
    if (writes_[u]) {
      writes_[u] = false;
      try {
        files_[u].close();
      } catch (const RunStop&) {
        // The diagnostic is out; what reached the file is still kept.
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
  } catch (const RunStop&) {
    // As above.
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
  for (RecordFile& f : files_) f.close();
}

}  // namespace kv
