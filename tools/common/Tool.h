#pragma once
// What every companion program shares: its two kinds of fault and its main, which handles
// --help and --version and reports a fault once, on standard error under the program's name.
#include <stdexcept>
#include <string>
#include <vector>

namespace kv {
struct RunStop;
class PrintFile;
}  // namespace kv

namespace kvtool {

// A fault in a table, a file or a deck: the whole message, ready to print after the program's
// name. Exit status 1.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A command line the program cannot take: printed with the usage's synopsis and "try --help".
// Exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The shortest decimal text that reads back as exactly v ("12.3", "1.23e-05"), and the same
// without an exponent ("0.0000123").
std::string shortest(float v);
std::string shortest(double v);
std::string shortestFixed(float v);

// The one wording of an argument a program does not take: "unknown option --x" for an option,
// "unexpected argument x" for a word. Throws UsageError.
[[noreturn]] void unknownArgument(const std::string& arg);

// Why the model's own code stopped on what a tool gave it: the stop's diagnostic, else the
// message the stop printed last on `report` (with its first line when the last only closes it,
// as "RUN TERMINATED" does).
std::string stopReason(const kv::RunStop& stop, const kv::PrintFile& report);

// Standard output's last flush and close, checked: throws ToolError when it could not take
// everything the program wrote there. toolMain calls it after the program's body.
void finishStandardOutput();

// Whether the command line asks for the version, and the version line "<program> <version>" on
// standard output (returns the exit status 0).
bool asksVersion(int argc, char** argv);
int printVersion(const char* program);

// The main of a companion program: "--help" (or "-h") anywhere prints `usage` on standard output,
// "--version" the version line; otherwise `body` runs with the arguments and returns the exit
// status, once standard output has taken everything (finishStandardOutput). A ToolError, a stop
// of the model's code or any other error is reported alone (status 1), a UsageError with the
// usage's synopsis and "try '<program> --help' for more" (status 2). Every usage text begins
// "usage: ".
int toolMain(const char* program, const char* usage, int argc, char** argv,
             int (*body)(const std::vector<std::string>& args));

}  // namespace kvtool
