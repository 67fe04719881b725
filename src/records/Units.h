#pragma once
// Binding of unit numbers to files. Units 5 and 6 are standard input and output; every other
// unit takes the next unused command-line name on its first use. When no name is left the prompt
// "File name missing or blank - please enter file name" / "UNIT nn? " goes to the terminal and
// the name is read from it; without a terminal the run stops with a message naming the unit.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "records/CardReader.h"
#include "records/PrintFile.h"
#include "records/RecordFile.h"
#include "records/Stop.h"

namespace kv {

class Units {
 public:
  Units(std::FILE* in = stdin, std::FILE* out = stdout);
  ~Units();
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  void setArguments(std::vector<std::string> names) { args_ = std::move(names); }
  // The terminal asked for a missing file name ("/dev/tty"); tests point it elsewhere.
  void setConsole(std::string path) { console_ = std::move(path); }

  // The file name bound to a unit, binding it on first use.
  const std::string& nameOf(int unit);
  // A binary unit connected for reading / writing / updating on first use (10 to 15).
  RecordFile& input(int unit);
  RecordFile& output(int unit);
  RecordFile& update(int unit);
  // The card-image file (unit 1): a text file of 79-column cards, one per line, CR LF line ends.
  void writeCardImage(std::string_view card);

  // End marks on units 10, 12, 13 are written by their owners; this closes everything (flushing)
  // at the stop.
  void closeAll();
  // A run that stops on an error still ends every binary file it was writing, so that what was
  // written up to the stop is readable.
  void endWrittenFiles();

  CardReader card;  // unit 5
  PrintFile print;  // unit 6
  // One binary record being built or read, reused by every record of the run so that nothing is
  // allocated per hour (its capacity holds the largest record, the 54740-byte restart record).
  RecordBuffer scratch;

 private:
  void refuseSharedFile(int unit, const std::string& name) const;
  std::vector<std::string> args_;
  size_t nextArg_ = 0;
  std::array<std::string, 16> names_;
  std::array<bool, 16> bound_{};
  std::array<RecordFile, 16> files_;
  std::FILE* cards_ = nullptr;  // unit 1
  std::string console_ = "/dev/tty";
  RecordFile& file(int unit);
  std::string askName(int unit);
};

}  // namespace kv
