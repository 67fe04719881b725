#include "common/Tool.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

#include "records/PrintFile.h"
#include "records/Stop.h"
#include "records/Version.h"

namespace kvtool {

namespace {

bool asks(int argc, char** argv, std::string_view a, std::string_view b) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == a || argv[i] == b) return true;
  }
  return false;
}

// The end of a program whose only output is on standard output: 0 when all of it got there.
int printed(const char* program) {
  try {
    finishStandardOutput();
    return 0;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
}

// The usage's synopsis: its first lines, up to the first blank one.
std::string synopsis(std::string_view usage) {
  const size_t blank = usage.find("\n\n");
  return std::string(usage.substr(0, blank == std::string_view::npos ? usage.size() : blank + 1));
}

}  // namespace

void finishStandardOutput() {
  bool ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  int err = errno;
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) throw ToolError{std::string("standard output: cannot write: ") + std::strerror(err)};
}

std::string shortest(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string shortestFixed(float v) {
  char buf[128];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void unknownArgument(const std::string& arg) {
  if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option " + arg);
  throw UsageError("unexpected argument " + arg);
}

std::string stopReason(const kv::RunStop& stop, const kv::PrintFile& report) {
  if (!stop.diagnostic.empty()) return stop.diagnostic;
  if (!stop.reportLine.empty()) return stop.reportLine;
  const std::string& last = report.lastLine();
  const size_t b = last.find_first_not_of("*-! ");
  const std::string_view core = b == std::string::npos ? "" : std::string_view(last).substr(b);
  const bool closing =
      core.starts_with("EXECUTION TERMINATED") || core.starts_with("RUN TERMINATED");
  if (closing && !report.previousLine().empty()) return report.previousLine() + " " + last;
  return last;
}

bool asksVersion(int argc, char** argv) {
  return asks(argc, argv, "--version", "--version");
}

int printVersion(const char* program) {
  std::printf("%s %s\n", program, kv::programVersion());
  return printed(program);
}

int toolMain(const char* program, const char* usage, int argc, char** argv,
             int (*body)(const std::vector<std::string>& args)) {
  if (asks(argc, argv, "--help", "-h")) {
    std::fputs(usage, stdout);
    return printed(program);
  }
  if (asksVersion(argc, argv)) return printVersion(program);
  try {
    const int status = body(std::vector<std::string>(argv + 1, argv + argc));
    finishStandardOutput();
    return status;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n%stry '%s --help' for more\n", program, e.what(),
                 synopsis(usage).c_str(), program);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  } catch (const kv::RunStop& stop) {
    // The model's own code stopped: its diagnostic, under this program's name.
    if (stop.diagnostic.empty()) {
      std::fprintf(stderr, "%s: stopped\n", program);
    } else {
      kv::printStop(stop, program);
    }
    return 1;
  }
}

}  // namespace kvtool
