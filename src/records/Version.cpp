/*
 * Hands out the version string compiled in through the KV_VERSION macro.
 */
#include "records/Version.h"

namespace kv {

const char* programVersion() {
  return KV_VERSION;
}

}  // namespace kv
