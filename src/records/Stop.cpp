#include "records/Stop.h"

#include <cstdio>

namespace kv {

namespace {

void diagnostic(std::string_view program, std::string_view lead, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s%.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(lead.size()), lead.data(), static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
}

}  // namespace

void stopWithDiagnostic(std::string_view text) {
  stopWithDiagnostic(text, "**ERROR** " + std::string(text));
}

void stopWithDiagnostic(std::string_view text, std::string_view reportLine) {
  throw RunStop{1, std::string(reportLine), std::string(text)};
}

void stopAfterMessage(std::string_view text) {
  throw RunStop{1, {}, std::string(text)};
}

void printStop(const RunStop& stop, std::string_view program) {
  if (!stop.diagnostic.empty()) diagnostic(program, "", stop.diagnostic);
}

void warn(std::string_view text) {
  diagnostic("kestravon", "warning: ", text);
}

}  // namespace kv
