#include "common/Outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/Tool.h"
#include "records/FileKinds.h"
#include "records/OutputFile.h"
#include "records/RecordFile.h"
#include "records/Stop.h"

namespace kvtool {

namespace fs = std::filesystem;

namespace {

// Which file a name stands for: its device and inode when it exists, else the path it resolves to
// (through the links of its folders and a link that leads nowhere yet).
struct Identity {
  std::optional<std::pair<dev_t, ino_t>> node;
  std::string path;
};

Identity identify(const std::string& name) {
  Identity id;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) id.node = std::make_pair(st.st_dev, st.st_ino);
  fs::path p = name;
  std::error_code e;
  // A dangling link: the file it will make.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, e)); ++hops) {
    const fs::path to = fs::read_symlink(p, e);
    if (e) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  const fs::path resolved = fs::weakly_canonical(fs::absolute(p, e), e);
  id.path = e ? p.lexically_normal().string() : resolved.string();
  return id;
}

bool same(const Identity& a, const Identity& b) {
  if (a.node && b.node) return *a.node == *b.node;
  return a.path == b.path;
}

const char* streamName(int fd) {
  return fd == 0 ? "standard input" : fd == 1 ? "standard output" : "standard error";
}

// A standard stream that is a regular file: the one kind of stream an output could replace.
std::optional<Identity> regularStream(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Identity id;
  id.node = std::make_pair(st.st_dev, st.st_ino);
  return id;
}

bool startsWith(const std::string& path, std::string_view lead) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string head(lead.size(), '\0');
  const size_t n = std::fread(head.data(), 1, head.size(), f);
  std::fclose(f);
  return n == lead.size() && head == lead;
}

// Why an existing file of the output's name is not one the output may replace; empty when it is.
std::string otherKind(const Output& o) {
  struct stat st {};
  if (::stat(o.path.c_str(), &st) != 0) return "";
  if (o.kind == OutputKind::kFolder) return S_ISDIR(st.st_mode) ? "" : "not a folder";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return "";
  const kv::FileLook look = kv::lookAtFile(o.path);
  switch (o.kind) {
    case OutputKind::kText:
      return look.kind == kv::FileKind::Text ? "" : look.what;
    case OutputKind::kRecords:
      return kv::kindFitsUnit(look.kind, o.unit) ? "" : look.what;
    case OutputKind::kGeoPackage:
      return startsWith(o.path, std::string_view("SQLite format 3\0", 16)) ? "" : look.what;
    case OutputKind::kPng:
      return startsWith(o.path, "\x89PNG\r\n\x1a\n") ? "" : look.what;
    case OutputKind::kPdf:
      return startsWith(o.path, "%PDF-") ? "" : look.what;
    case OutputKind::kFolder:
      break;
  }
  return "";
}

std::string wantedKind(const Output& o) {
  switch (o.kind) {
    case OutputKind::kText:
      return "a text file";
    case OutputKind::kRecords:
      return kv::kindOfUnit(o.unit);
    case OutputKind::kGeoPackage:
      return "a GeoPackage";
    case OutputKind::kPng:
      return "a PNG image";
    case OutputKind::kPdf:
      return "a PDF document";
    case OutputKind::kFolder:
      return "a folder";
  }
  return "";
}

}  // namespace

void checkOutputs(const std::vector<std::string>& inputs, const std::vector<Output>& outputs) {
  std::vector<std::pair<std::string, Identity>> in;
  for (const std::string& name : inputs) {
    if (name.empty()) continue;
    if (name == "-") {
      if (auto s = regularStream(0)) in.emplace_back("standard input", *s);
      continue;
    }
    in.emplace_back(name, identify(name));
  }
  std::vector<Identity> out;
  for (const Output& o : outputs) {
    if (o.path.empty()) continue;
    const Identity id = identify(o.path);
    for (const auto& [name, input] : in) {
      if (same(id, input)) {
        throw ToolError{o.path + ": the file to write is the input " + name +
                        "; give the output another name (nothing written)"};
      }
    }
    for (size_t k = 0; k < out.size(); ++k) {
      if (same(id, out[k])) {
        throw ToolError{o.path + ": the same file as the output " + outputs[k].path +
                        "; give each output its own name (nothing written)"};
      }
    }
    for (int fd = 0; fd <= 2; ++fd) {
      const auto s = regularStream(fd);
      if (s && same(id, *s)) {
        throw ToolError{o.path + ": the file to write is this program's " + streamName(fd) +
                        "; give the output another name (nothing written)"};
      }
    }
    const std::string found = otherKind(o);
    if (!found.empty()) {
      throw ToolError{o.path + ": exists and is " + found + ", not " + wantedKind(o) +
                      "; it is not replaced: remove it or give another name (nothing written)"};
    }
    out.push_back(id);
  }
}

namespace {

// The one writer: `fill` writes the whole content on the temporary's stream and closes it,
// throwing on a failure; only then is the temporary renamed into place.
void writeThrough(const std::string& target, const std::function<void(std::FILE*)>& fill) {
  // A FIFO is opened write only, waiting for its reader: opened for reading as well (as the
  // writer of the model's files does) it would take the output without a reader and drop it
  // when the program ends.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
    std::FILE* fifo = std::fopen(target.c_str(), "wb");
    if (fifo == nullptr) {
      throw ToolError{target + ": cannot open the FIFO: " + std::strerror(errno) +
                      " (nothing written)"};
    }
    fill(fifo);
    return;
  }
  kv::OutputFile out;
  try {
    std::FILE* stream = out.open(target, "output", kv::OutputFile::Start::kEmpty);
    if (stream == nullptr) {
      throw ToolError{target + ": cannot create the file: " + std::strerror(errno) +
                      " (nothing written)"};
    }
    fill(stream);
    out.commit();
  } catch (const kv::RunStop& stop) {
    throw ToolError{stop.diagnostic + " (nothing written)"};
  }
}

}  // namespace

void writeOutput(const std::string& target, const std::function<void(std::FILE*)>& body) {
  writeThrough(target, [&](std::FILE* stream) {
    try {
      body(stream);
    } catch (...) {
      std::fclose(stream);
      throw;
    }
    bool ok = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    int err = errno;
    if (std::fclose(stream) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      throw ToolError{target + ": cannot write the file: " + std::strerror(err) +
                      " (nothing written)"};
    }
  });
}

void writeTextOutput(const std::string& target, const std::string& text) {
  writeOutput(target, [&](std::FILE* f) { std::fwrite(text.data(), 1, text.size(), f); });
}

void writeRecordOutput(const std::string& target,
                       const std::function<void(kv::RecordFile&)>& body) {
  writeThrough(target, [&](std::FILE* stream) {
    kv::RecordFile file(kv::OnFault::Throw);
    try {
      file.openWrite(stream, target, 0);
      body(file);
      file.end();
      file.close();
    } catch (const kv::RecordFileError& e) {
      throw ToolError{target + ": writing failed (" + e.reason() + "); nothing written"};
    }
  });
}

void copyIntoOutput(const std::string& made, const std::string& target) {
  std::FILE* in = std::fopen(made.c_str(), "rb");
  if (in == nullptr) throw ToolError{"cannot read back " + made + ": " + std::strerror(errno)};
  try {
    writeOutput(target, [&](std::FILE* out) {
      std::array<char, 1 << 16> buf{};
      size_t n;
      while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) {
        if (std::fwrite(buf.data(), 1, n, out) != n) break;
      }
      if (std::ferror(in) != 0) throw ToolError{"cannot read back " + made};
    });
  } catch (...) {
    std::fclose(in);
    throw;
  }
  std::fclose(in);
}

}  // namespace kvtool
