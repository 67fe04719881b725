// kestravon-met: makes the preprocessed meteorology file (unit 11) from a plain text table of
// hourly weather or from the archives' hourly surface observations and soundings, and dumps such
// a file back into the table that makes it again.
#include "MetTool.h"
#include "common/Tool.h"

int main(int argc, char** argv) {
  return kvtool::toolMain("kestravon-met", kvmet::metToolHelp().c_str(), argc, argv,
                          kvmet::runMetTool);
}
