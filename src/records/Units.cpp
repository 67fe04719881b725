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
  if (cards_ != nullptr) std::fclose(cards_);
}

std::string Units::askName(int unit) {
  std::FILE* tty = std::fopen(console_.c_str(), "r+");
  if (tty == nullptr) {
    stopWithDiagnostic("no file name given for unit " + std::to_string(unit) +
                       " (give it on the command line; there is no terminal to ask)");
  }
  std::string name;
  for (;;) {
    std::fprintf(tty, "File name missing or blank - please enter file name\nUNIT %d? ", unit);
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

RecordFile& Units::output(int unit) {
  RecordFile& f = file(unit);
  if (!f.isOpen()) f.openWrite(nameOf(unit), unit);
  return f;
}

RecordFile& Units::update(int unit) {
  RecordFile& f = file(unit);
  if (!f.isOpen()) f.openUpdate(nameOf(unit), unit);
  return f;
}

void Units::writeCardImage(std::string_view text) {
  if (cards_ == nullptr) {
    const std::string& name = nameOf(1);
    cards_ = std::fopen(name.c_str(), "wb");
    if (cards_ == nullptr) {
      int err = errno;
      stopWithDiagnostic("unit 1: cannot create " + name + ": " + std::strerror(err));
    }
    std::setvbuf(cards_, nullptr, _IOFBF, 1 << 16);
  }
  std::fwrite(text.data(), 1, text.size(), cards_);
  std::fputs("\r\n", cards_);
}

void Units::endWrittenFiles() {
  for (RecordFile& f : files_) {
    if (!f.writing()) continue;
    try {
      f.end();
    } catch (const RunStop&) {
      // The diagnostic is out; the other files are still ended.
    }
  }
}

void Units::closeAll() {
  for (RecordFile& f : files_) f.close();
  if (cards_ != nullptr) {
    std::fclose(cards_);
    cards_ = nullptr;
  }
}

}  // namespace kv
