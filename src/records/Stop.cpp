#include "records/Stop.h"

#include <cstdio>

namespace kv {

void stopWithDiagnostic(std::string_view text) {
  std::fprintf(stderr, "kestravon: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  throw RunStop{1};
}

}  // namespace kv
