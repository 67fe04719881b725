// kestravon: reads the card deck on standard input, writes the report on standard output. The
// command-line arguments are the file names of the other units, in the order the run first uses
// them.
#include <cstdio>
#include <string>
#include <vector>

#include "driver/RunDriver.h"

int main(int argc, char** argv) {
  return kv::runProgram(stdin, stdout, std::vector<std::string>(argv + 1, argv + argc));
}
