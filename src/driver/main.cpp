// kestravon: reads the card deck on standard input, writes the report on standard output. The
// command-line arguments are the file names of the other units, in the order the run first uses
// them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/RunDriver.h"
#include "records/Version.h"

namespace {

constexpr const char* kUsage =
    "usage: kestravon [--check] [--strict] [FILE...] < deck > report\n"
    "       kestravon --help | --version\n"
    "\n"
    "Reads the card deck on standard input and writes the report on standard output.\n"
    "FILE... are the files of the other units, taken in the order the run first uses them:\n"
    "11 (meteorology), 14 (restart record of a continued segment), 10, 12, 13 (concentration\n"
    "files), 15 (hourly emissions), 1 (card images) and, at the end of a first segment, 14.\n"
    "\n"
    "  --check    read and validate the deck and its input files, print the input pages and\n"
    "             what was found, compute nothing, open no output file\n"
    "  --strict   stop on an implausible input value (a stack above 500 m, a wind above\n"
    "             50 m/s, ...) instead of warning of it on standard error\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status: 0 normal end or completed segment, 1 stop on an error, 2 internal error.\n";

// Standard input and error started closed are given /dev/null, so that no file the run opens
// takes their numbers (a diagnostic written into a result file, a result file read as the deck).
// A run whose standard output is closed has nowhere to put its report and stops at once.
bool standardStreamsUsable() {
  for (int fd : {0, 2}) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) ::close(null);
    }
  }
  if (::fcntl(1, F_GETFD) == -1 && errno == EBADF) {
    std::fprintf(stderr, "kestravon: unit 6 (standard output): cannot write the report: %s\n",
                 std::strerror(EBADF));
    return false;
  }
  return true;
}

// --help and --version: their text must reach standard output too.
int printed() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "kestravon: standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!standardStreamsUsable()) return 1;
  std::vector<std::string> names(argv + 1, argv + argc);
  bool checkOnly = false;
  if (!names.empty()) {
    if (names[0] == "--help") {
      std::fputs(kUsage, stdout);
      return printed();
    }
    if (names[0] == "--version") {
      std::printf("kestravon %s (dated 92290)\n", kv::programVersion());
      return printed();
    }
  }
  // The flags come before the file names, in either order.
  bool strict = false;
  while (!names.empty() && (names[0] == "--check" || names[0] == "--strict")) {
    (names[0] == "--check" ? checkOnly : strict) = true;
    names.erase(names.begin());
  }
  return kv::runProgram(stdin, stdout, names, checkOnly, strict);
}
