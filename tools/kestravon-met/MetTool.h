#pragma once
// The program kestravon-met as a library: its command line and help text, so that main() only
// hands the arguments over and the tests can call the same code.
#include <string>
#include <vector>

namespace kvmet {

// Runs one command (the arguments after the program name); throws kvtool::ToolError or
// kvtool::UsageError.
int runMetTool(const std::vector<std::string>& args);

// The text of --help.
const std::string& metToolHelp();

}  // namespace kvmet
