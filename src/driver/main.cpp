// kestravon: reads the card deck on standard input, writes the report on standard output. The
// command-line arguments are the file names of the other units, in the order the run first uses
// them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/RunDriver.h"
#include "records/Version.h"

namespace {

constexpr const char* kUsage =
    "usage: kestravon [--check] [FILE...] < deck > report\n"
    "       kestravon --help | --version\n"
    "\n"
    "Reads the card deck on standard input and writes the report on standard output.\n"
    "FILE... are the files of the other units, taken in the order the run first uses them:\n"
    "11 (meteorology), 14 (restart record of a continued segment), 10, 12, 13 (concentration\n"
    "files), 15 (hourly emissions), 1 (card images) and, at the end of a first segment, 14.\n"
    "\n"
    "  --check    read and validate the deck and its input files, print the input pages and\n"
    "             what was found, compute nothing, open no output file\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status: 0 normal end or completed segment, 1 stop on an error, 2 internal error.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> names(argv + 1, argv + argc);
  bool checkOnly = false;
  if (!names.empty()) {
    if (names[0] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (names[0] == "--version") {
      std::printf("kestravon %s (dated 92290)\n", kv::programVersion());
      return 0;
    }
    if (names[0] == "--check") {
      checkOnly = true;
      names.erase(names.begin());
    }
  }
  return kv::runProgram(stdin, stdout, names, checkOnly);
}
