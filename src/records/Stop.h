#pragma once
// The one stop path of a run. A part that detects bad input prints its message line on the report
// and calls stopRun; main catches RunStop, ends the files, writes the stop line and exits with the
// status. Lives in the record layer because the record layer stops on unreadable input as well.
#include <string_view>

namespace kv {

struct RunStop {
  int status;  // 0 for a normal end or a completed segment, 1 for a stop on an error
};

[[noreturn]] inline void stopRun(int status = 1) {
  throw RunStop{status};
}

// Writes one diagnostic line on standard error (prefixed with the program name), then stops with
// status 1. Used for unreadable input, damaged binary files and files that cannot be opened.
[[noreturn]] void stopWithDiagnostic(std::string_view text);

}  // namespace kv
