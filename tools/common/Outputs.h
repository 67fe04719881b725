#pragma once
// Every file a companion program writes goes through here. Before anything is opened for writing,
// checkOutputs compares each output with every input, every other output and the program's own
// standard streams, and looks at what an existing output holds. Then each output is written by
// the one writer, kv::OutputFile: under a unique temporary beside the file a name resolves to
// (through a symbolic link, even one that leads nowhere yet), renamed into place once complete,
// with the lock NAME.lock held meanwhile; a device or a FIFO is written directly and never
// replaced. A failure leaves the earlier file as it was.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kv {
class RecordFile;
}

namespace kvtool {

// What an output will hold, for the look at an existing file of its name: an existing regular
// file of another kind is refused, never replaced.
enum class OutputKind : uint8_t {
  kText,        // a table, a page, a map, a KML document
  kRecords,     // one of the system's record files: Output::unit says which
  kGeoPackage,  // an SQLite database
  kPng,
  kPdf,
  kFolder,  // a folder of files, one per layer
};

struct Output {
  std::string path;
  OutputKind kind = OutputKind::kText;
  int unit = 0;  // for kRecords: 11 (meteorology), 15 (hourly emissions), ...
};

// Throws ToolError, naming both files, when an output is one of `inputs` (by device and inode
// where both exist, by resolved path otherwise), the same file as another output, or a regular
// file that is this program's standard input, output or error; and when an existing output is a
// file of another kind than it will hold (or a folder where a file goes). Empty names are passed
// over; "-" (standard input) as an input is compared as standard input.
void checkOutputs(const std::vector<std::string>& inputs, const std::vector<Output>& outputs);

// Writes `target` through `body`, which writes the whole content on the stream it is given (the
// stream is checked and closed here). A failure throws ToolError and leaves the earlier file.
void writeOutput(const std::string& target, const std::function<void(std::FILE*)>& body);
void writeTextOutput(const std::string& target, const std::string& text);
// The records through `body`, with the end-of-file mark after them.
void writeRecordOutput(const std::string& target, const std::function<void(kv::RecordFile&)>& body);
// A file another program or library made (GDAL, rsvg-convert) in a scratch folder, copied into
// place by the same writer.
void copyIntoOutput(const std::string& made, const std::string& target);

}  // namespace kvtool
