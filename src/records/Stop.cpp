/*
 * Puts each message on standard error first and only then, in the stopping functions, throws
 * RunStop, so the reason is out before the stack unwinds.
 */
#include "records/Stop.h"

#include <cstdio>

namespace kv {

namespace {

void diagnostic(std::string_view lead, std::string_view text) {
  // A string_view need not end in a null character, so its length is passed as the precision.
  std::fprintf(stderr, "kestravon: %.*s%.*s\n", static_cast<int>(lead.size()), lead.data(),
               static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace

void stopWithDiagnostic(std::string_view text) {
  stopWithDiagnostic(text, "**ERROR** " + std::string(text));
}

void stopWithDiagnostic(std::string_view text, std::string_view reportLine) {
  diagnostic("", text);
  throw RunStop{1, std::string(reportLine)};
}

void stopAfterMessage(std::string_view text) {
  diagnostic("", text);
  throw RunStop{1};
}

void warn(std::string_view text) {
  diagnostic("warning: ", text);
}

}  // namespace kv
