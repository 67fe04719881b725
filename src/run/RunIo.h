#pragma once
// The run's input and output: the card reader, the print file and the binary files by unit
// number, with their temporaries and locks. Only the readers of the input, the printers, the
// file writers and the driver take it.
#include <cstdio>

#include "records/Units.h"

namespace kv {

struct RunIo {
  Units units;

  explicit RunIo(std::FILE* in = stdin, std::FILE* out = stdout) : units(in, out) {}
};

}  // namespace kv
