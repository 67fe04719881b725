#pragma once
// A test that calls the model's code directly stands in for the program's main: a stop it
// catches has its diagnostic printed on standard error, as main prints it.
#include "records/Stop.h"

namespace kvtest {

// True when `f` stops the run; the stop's diagnostic is then on standard error.
template <class F>
bool stopsWithDiagnostic(F&& f) {
  try {
    f();
  } catch (const kv::RunStop& stop) {
    kv::printStop(stop);
    return true;
  }
  return false;
}

}  // namespace kvtest
