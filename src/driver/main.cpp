// kestravon: reads the card deck on standard input, writes the report on standard output. The
// command-line arguments are the file names of the other units, in the order the run first uses
// them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/RunDriver.h"
#include "driver/WorkerPool.h"
#include "records/Stop.h"
#include "records/Units.h"
#include "records/Version.h"

namespace {

constexpr const char* kUsage =
    "usage: kestravon [--check] [--strict] [--threads N] [--met FILE] [--hourly FILE]\n"
    "                 [--period FILE] [--partial FILE] [--emissions FILE] [--cards FILE]\n"
    "                 [--restart FILE] < deck > report\n"
    "       kestravon [--check] [--strict] [--threads N] [FILE...] < deck > report\n"
    "       kestravon --help | --version\n"
    "\n"
    "Reads the card deck on standard input and writes the report on standard output.\n"
    "The files of the other units are given by name, or all by position:\n"
    "  --met FILE        unit 11, the meteorology file (runs that read it)\n"
    "  --partial FILE    unit 10, partial concentrations (option 21)\n"
    "  --hourly FILE     unit 12, hourly concentrations (option 22)\n"
    "  --period FILE     unit 13, averaging-period concentrations (option 23)\n"
    "  --emissions FILE  unit 15, hourly emissions (option 6)\n"
    "  --cards FILE      unit 1, card images of the period averages (option 24)\n"
    "  --restart FILE    unit 14, the restart record (option 20): read by a continued segment,\n"
    "                    written (replaced) at the end of a segment\n"
    "FILE... by position are taken in the order the run first uses the units: 11, 14 (restart\n"
    "record of a continued segment), 10, 12, 13, 15, 1 and, at the end of a first segment, 14.\n"
    "Either way a file the run does not use is an error, and the run lists on standard error\n"
    "which file it binds to which unit.\n"
    "\n"
    "  --check      read and validate the deck and its input files, print the input pages and\n"
    "               what was found, compute nothing, open no output file\n"
    "  --strict     stop on an implausible input value (a stack above 500 m, a wind above\n"
    "               50 m/s, ...) instead of warning of it on standard error\n"
    "  --threads N  compute the run's hours side by side on N threads; the default is\n"
    "               the environment's KESTRAVON_THREADS, else the processors this process may\n"
    "               use, and at most 24 are used. The report and the files are the same for\n"
    "               every N; with 1 no thread is started. Idle threads sleep.\n"
    "  --help       this text\n"
    "  --version    the program's version\n"
    "\n"
    "Exit status: 0 normal end or completed segment, 1 stop on an error, 2 a command line the\n"
    "program cannot take (or an internal error), 128 + N stopped by signal N (SIGINT, SIGTERM\n"
    "or SIGHUP), kept as on an error.\n";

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

// A command line the program cannot take stops it before anything is read: the reason, the
// synopsis and where to find more, exit status 2 (as every program of the system has it).
int usageError(const std::string& why) {
  const std::string_view usage = kUsage;
  const std::string_view synopsis = usage.substr(0, usage.find("\n\n") + 1);
  std::fprintf(stderr, "kestravon: %s\n%.*stry 'kestravon --help' for more\n", why.c_str(),
               static_cast<int>(synopsis.size()), synopsis.data());
  return 2;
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
  // --check and --strict come first, in either order; then the files.
  bool strict = false;
  while (!names.empty() && (names[0] == "--check" || names[0] == "--strict")) {
    (names[0] == "--check" ? checkOnly : strict) = true;
    names.erase(names.begin());
  }
  kv::NamedFiles named;
  std::vector<std::string> positional;
  std::optional<std::string> threadsOption;  // --threads N or --threads=N
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& a = names[k];
    if (a == "--threads") {
      if (k + 1 >= names.size()) return usageError("--threads takes a number");
      threadsOption = names[++k];
      continue;
    }
    if (a.rfind("--threads=", 0) == 0) {
      threadsOption = a.substr(std::strlen("--threads="));
      continue;
    }
    int unit = 0;
    std::string file;
    bool isNamed = false;
    // Files by name (--hourly FILE or --hourly=FILE), by the flags of the units' table.
    for (const kv::UnitSpec& spec : kv::kUnitTable) {
      const std::string f = spec.flag;
      if (a == f) {
        if (k + 1 >= names.size()) return usageError(f + " takes a file name");
        file = names[++k];
      } else if (a.rfind(f + "=", 0) == 0) {
        file = a.substr(f.size() + 1);
      } else {
        continue;
      }
      unit = spec.number;
      isNamed = true;
      break;
    }
    if (isNamed) {
      for (const auto& [u, earlier] : named) {
        if (u == unit) return usageError("unit " + std::to_string(unit) + " is given twice");
      }
      named.emplace_back(unit, file);
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      return usageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (!named.empty() && !positional.empty()) {
    return usageError(
        "give the files either by name (--met, --hourly, ...) or all by position, "
        "not both");
  }
  const char* error = nullptr;
  const int32_t threads = kv::chooseThreadCount(threadsOption ? threadsOption->c_str() : nullptr,
                                                std::getenv("KESTRAVON_THREADS"), &error);
  if (error != nullptr) return usageError(error);
  kv::catchStopSignals();
  return kv::runProgram(stdin, stdout, positional, checkOnly, strict, named, threads);
}
