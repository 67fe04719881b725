#include "common/RecordReader.h"

#include <cstdio>

#include "records/OutputSet.h"

namespace kvtool {

RecordReader::RecordReader(const std::string& path, int unit) : path_(path) {
  // A file of a set that the run did not put all in place may stand beside files of another run.
  if (const std::string journal = kv::journalBeside(path); !journal.empty()) {
    throw ToolError(path + ": the files of the run that wrote it are not all in place (the " +
                    "journal " + journal + " lists them); a run of kestravon on them completes " +
                    "them first");
  }
  try {
    file_.openRead(path, unit);
  } catch (const kv::RecordFileError& e) {
    throw ToolError(path + ": cannot be read as a record file: " + e.reason());
  }
}

bool RecordReader::next(kv::RecordBuffer& rec, std::string_view expected) {
  try {
    return file_.read(rec);
  } catch (const kv::RecordFileError& e) {
    fail(expected, e.reason());
  }
}

void RecordReader::need(kv::RecordBuffer& rec, std::string_view expected) {
  if (!next(rec, expected)) fail(expected, "the file ends here");
}

void RecordReader::checkSize(const kv::RecordBuffer& rec, size_t bytes,
                             std::string_view expected) const {
  if (rec.size() != bytes) {
    failHere(expected, "it holds " + std::to_string(rec.size()) + " bytes instead of " +
                           std::to_string(bytes));
  }
}

void RecordReader::checkEndMark(bool incomplete) const {
  if (incomplete) return;
  std::FILE* f = std::fopen(path_.c_str(), "rb");
  int last = EOF;
  if (f != nullptr) {
    if (std::fseek(f, -1, SEEK_END) == 0) last = std::getc(f);
    std::fclose(f);
  }
  if (last != 0x82) {
    throw ToolError(path_ +
                    ": incomplete: the run stopped before the end of this file (after "
                    "record " +
                    std::to_string(number()) +
                    ": the end-of-file mark is missing); --incomplete takes the records it holds");
  }
}

void RecordReader::fail(std::string_view expected, std::string_view found) const {
  faultAt(number() + 1, expected, found);
}

void RecordReader::failHere(std::string_view expected, std::string_view found) const {
  faultAt(number(), expected, found);
}

void RecordReader::faultAt(long record, std::string_view expected, std::string_view found) const {
  throw ToolError(path_ + ": record " + std::to_string(record) + " (" + std::string(expected) +
                  " expected): " + std::string(found));
}

}  // namespace kvtool
