// Fuzz target: arbitrary bytes read as each kind of binary file. The first byte chooses the kind:
//   0  a meteorology file read with the record layer: the header and day records (MetFile.h)
//   1  a meteorology file (unit 11) read by a whole run of a small deck
//   2  an hourly emission file (unit 15) read by a whole run on meteorology cards
//   3  a restart record (unit 14) read by the second segment of a segmented run
//   4  any record file read record by record and skipped over
// The rest of the input is the file. A damaged file must stop the run with a diagnostic (RunStop,
// status 1) or be read as what it says; a crash, a sanitizer finding or an internal error
// (status 2) is a finding.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "driver/RunDriver.h"
#include "met/MetFile.h"
#include "records/RecordFile.h"
#include "records/Stop.h"
#include "support/PrivateDevice.h"

namespace {

const char* const kSourceAndReceptor =
    "10.0 0.10 0.15 0.20 0.25 0.30 0.30 0.5 0.5 0.5 0.5 0.5 0.5 10.0\n"
    "POWER UNIT 1    0.00    0.00  150.00   20.00  120.00  420.00    5.00   20.00   0\n"
    "POWER UNIT 2    0.20    0.00   90.00   12.00   80.00  400.00    3.50   15.00   0\n"
    "ENDP\n";

const char* const kReceptors =
    "SCHOOL       1.200    -0.800       0.0       0.0\n"
    "NE 1.8       1.000     1.500       0.0       0.0\n"
    "ENDR\n";

std::string metCards(int day) {
  std::string s;
  for (int h = 1; h <= 24; ++h) {
    s += "88 " + std::to_string(day) + " " + std::to_string(h) + " " + std::to_string(1 + h % 6) +
         " 3.0 280.0 " + std::to_string(10 * h) + " 600.0\n";
  }
  return s;
}

// Two days of a meteorology file, reading the identifiers 14732 88 14735 88.
std::string metFileDeck() {
  return std::string(
             "FUZZ: METEOROLOGY FILE\nT2\nT3\n88 1 1 2 24 3 2 0 1.0 1.0 0.0\n"
             "0 0 0 0 0 0 0 0 1 0 1 0 0 1 0 0 1 1 1 0 0 0 0 0 0 1 0\n") +
         kSourceAndReceptor + "14732 88 14735 88\n" + kReceptors;
}

std::string emissionDeck() {
  return std::string(
             "FUZZ: HOURLY EMISSIONS\nT2\nT3\n88 1 1 1 24 3 2 0 1.0 1.0 0.0\n"
             "0 0 0 0 1 1 0 0 1 0 1 0 0 1 0 0 1 1 1 0 0 0 0 0 0 0 0\n") +
         kSourceAndReceptor + kReceptors + metCards(1);
}

std::string restartDeck() {
  return std::string(
             "FUZZ: SECOND SEGMENT\nT2\nT3\n88 2 1 2 24 3 2 0 1.0 1.0 0.0\n"
             "0 0 0 0 1 0 0 0 1 0 1 0 0 1 0 0 1 1 1 1 0 0 0 0 0 0 0\n") +
         kSourceAndReceptor + kReceptors + "1 2\n" + metCards(2);
}

int wholeRun(const std::string& deck, const std::vector<std::string>& names) {
  std::FILE* in = fmemopen(const_cast<char*>(deck.data()), deck.size(), "r");
  static std::FILE* out = kvtest::openNullStream("w");
  const int status = kv::runProgram(in, out, names);
  std::fclose(in);
  if (status != 0 && status != 1) __builtin_trap();
  return status;
}

void readMetRecords(const std::string& path) {
  kv::RecordFile f;
  kv::RecordBuffer rec(1024);
  try {
    f.openRead(path, 11);
    if (!f.read(rec)) return;
    kv::MetFileHeader h;
    kv::getMetHeader(rec, h);
    kv::MetDayRecord d;
    for (int k = 0; k < 400 && f.read(rec); ++k) kv::getMetDay(rec, d);
  } catch (const kv::RunStop& s) {
    if (s.status != 1) __builtin_trap();
  }
}

void readAnyRecords(const std::string& path, unsigned skip) {
  kv::RecordFile f;
  kv::RecordBuffer rec(64);
  try {
    f.openRead(path, 13);
    f.skip(skip % 4);
    for (int k = 0; k < 100000 && f.read(rec); ++k) {
      if (rec.remaining() >= 4) (void)rec.getInt();
    }
  } catch (const kv::RunStop& s) {
    if (s.status != 1) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvfuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  const unsigned kind = in.take();
  const auto dir = kvfuzz::workDir();
  const std::string file = (dir / "file.bin").string();
  kvfuzz::writeBytes(file, in.rest());
  const std::string spare1 = (dir / "spare1.bin").string();
  const std::string spare2 = (dir / "spare2.bin").string();
  switch (kind % 5) {
    case 0:
      readMetRecords(file);
      break;
    case 1: {
      static const std::string deck = metFileDeck();
      wholeRun(deck, {file, spare1, spare2});
      break;
    }
    case 2: {
      static const std::string deck = emissionDeck();
      wholeRun(deck, {file, spare1, spare2});
      break;
    }
    case 3: {
      static const std::string deck = restartDeck();
      wholeRun(deck, {file, spare1, spare2});
      break;
    }
    default:
      readAnyRecords(file, kind / 5);
      break;
  }
  return 0;
}
