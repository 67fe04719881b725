#pragma once
// The one stop path of a run. A part that detects bad input prints its message line on the report
// and calls stopRun, or throws the stop with its diagnostic (stopWithDiagnostic); nothing here
// writes the diagnostic. The program's main catches the RunStop, prints its diagnostic once under
// its own name (printStop), ends the files, writes the stop line and exits with the status. Lives
// in the record layer because the record layer stops on unreadable input as well.
#include <string>
#include <string_view>

namespace kv {

struct RunStop {
  int status;  // 0 for a normal end or a completed segment, 1 for a stop on an error
  // The line the report ends with, before the stop line, for a stop whose message could not be
  // printed where it was found (the record layer has no report): empty when the message is on the
  // report already. Without carriage control.
  std::string reportLine = {};
  // The line for standard error, without the program's name: empty for a stop whose message is
  // on the report alone.
  std::string diagnostic = {};
};

// Writes the stop's diagnostic, if it has one, on standard error as "<program>: <diagnostic>".
void printStop(const RunStop& stop, std::string_view program = "kestravon");

[[noreturn]] inline void stopRun(int status = 1) {
  throw RunStop{status};
}

// Stops with status 1 and a diagnostic line for standard error. Used for unreadable input, damaged
// binary files and files that cannot be opened. The report ends with the same reason, after
// "**ERROR** ", or with `reportLine` where one is given (the system's own upper-case message of the
// stop).
[[noreturn]] void stopWithDiagnostic(std::string_view text);
[[noreturn]] void stopWithDiagnostic(std::string_view text, std::string_view reportLine);

// A stop whose message line is on the report already, with its diagnostic for standard error.
[[noreturn]] void stopAfterMessage(std::string_view text);

// Writes a warning line on standard error ("kestravon: warning: ..."); the run goes on.
void warn(std::string_view text);

// SIGINT, SIGTERM and SIGHUP end a run as a stop on an error does (its outputs kept as
// NAME.incomplete, its temporaries and locks removed), with exit status 128 + the signal.
// catchStopSignals installs a handler that only notes the signal; a read or write the signal
// interrupts fails, and the run looks at the note at its boundaries (each card, each day and hour,
// before its files are put in place) through stopIfSignalled, which stops there.
void catchStopSignals();
// The stop signal received, or 0.
int stopSignal();
void stopIfSignalled();
// The signals a thread that must never take them (a worker of the hours) starts with blocked.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  unsigned long long saved_[16];  // the caller's signal mask, restored by the destructor
};

}  // namespace kv
