#include "records/OutputSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "records/OutputFile.h"
#include "records/Sha256.h"
#include "records/Stop.h"

namespace kv {

namespace {

constexpr const char* kJournalHead = "kestravon journal 1\n";
constexpr const char* kManifestHead = "kestravon segment manifest 1";

std::string journalOf(const std::string& target) {
  return target + ".journal";
}

std::set<std::string> foldersOf(const std::vector<SetEntry>& set) {
  std::set<std::string> folders;
  for (const SetEntry& e : set) folders.insert(OutputFile::folderOf(e.target));
  return folders;
}

bool writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `bytes` as the file `path`: under a temporary name, synced, then renamed into place.
// Returns 0, or the errno of the failure (the temporary removed).
int writeFileWhole(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && written) err = errno;
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) return 0;
  if (written) err = errno;
  ::unlink(temp.c_str());
  return err;
}

std::string readWhole(const std::string& path, bool& found) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  found = f != nullptr;
  std::string bytes;
  if (f == nullptr) return bytes;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

std::string journalText(const std::vector<SetEntry>& set) {
  std::string text = kJournalHead;
  for (const SetEntry& e : set) {
    text += std::to_string(e.size);
    text += '\0';
    text += e.temporary;
    text += '\0';
    text += e.target;
    text += '\0';
  }
  return text;
}

// The entries of a journal's text; false when it is not a journal's.
bool parseJournal(const std::string& text, std::vector<SetEntry>& set) {
  const std::string head = kJournalHead;
  if (text.compare(0, head.size(), head) != 0) return false;
  std::vector<std::string> fields;
  size_t at = head.size();
  while (at < text.size()) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) return false;
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (fields.empty() || fields.size() % 3 != 0) return false;
  for (size_t k = 0; k < fields.size(); k += 3) {
    SetEntry e;
    char* end = nullptr;
    e.size = std::strtoll(fields[k].c_str(), &end, 10);
    if (fields[k].empty() || *end != '\0' || e.size < 0) return false;
    e.temporary = fields[k + 1];
    e.target = fields[k + 2];
    if (e.temporary.empty() || e.target.empty() || e.target[0] != '/') return false;
    set.push_back(std::move(e));
  }
  return true;
}

long long sizeOf(const std::string& path, bool& exists) {
  struct stat st {};
  exists = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return exists ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

void writeJournals(const std::vector<SetEntry>& set, const std::string& label) {
  const std::string text = journalText(set);
  std::vector<std::string> written;
  auto fail = [&](const std::string& journal, int err) {
    for (const std::string& w : written) ::unlink(w.c_str());
    stopWithDiagnostic(label + ": cannot write the journal " + journal +
                       " that makes the run's files one set: " + std::strerror(err));
  };
  for (const SetEntry& e : set) {
    const std::string journal = journalOf(e.target);
    if (const int err = writeFileWhole(journal, text); err != 0) fail(journal, err);
    written.push_back(journal);
  }
  for (const std::string& folder : foldersOf(set)) {
    if (!OutputFile::syncFolder(folder)) fail(journalOf(set.front().target), errno);
  }
}

void removeJournals(const std::vector<SetEntry>& set) {
  for (const SetEntry& e : set) {
    const std::string journal = journalOf(e.target);
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
      warn("cannot remove the journal " + journal + " (" + std::strerror(errno) +
           "); the files it names are all in place");
    }
  }
  for (const std::string& folder : foldersOf(set)) {
    if (!OutputFile::syncFolder(folder))
      warn("cannot write the folder " + folder + ": " + std::strerror(errno));
  }
}

std::string journalBeside(const std::string& name) {
  const std::string journal = journalOf(OutputFile::targetOf(name));
  struct stat st {};
  return ::lstat(journal.c_str(), &st) == 0 ? journal : std::string();
}

void finishInterruptedSet(const std::string& name, bool complete) {
  const std::string journal = journalBeside(name);
  if (journal.empty()) return;
  bool found = false;
  const std::string text = readWhole(journal, found);
  if (!found) return;
  const std::string& where = name;
  const std::string label = "the set of " + journal;
  std::vector<SetEntry> set;
  if (!parseJournal(text, set)) {
    stopWithDiagnostic(where + ": the journal " + journal +
                       " beside it is damaged: the files of the run that wrote it may not all be "
                       "in place; check them, then remove the journal");
  }
  if (!complete) {
    stopWithDiagnostic(where +
                       ": the files of an earlier run were not all put in place (the "
                       "journal " +
                       journal + " lists them); a run on these files completes them first");
  }
  // Under the locks of every target, so that no run starts on them meanwhile.
  std::vector<std::unique_ptr<OutputFile>> locks;
  for (const SetEntry& e : set) {
    locks.push_back(std::make_unique<OutputFile>());
    if (!locks.back()->lockInPlace(e.target, label)) {
      stopWithDiagnostic(where + ": cannot lock " + e.target +
                         " to complete the set of the journal " + journal + ": " +
                         std::strerror(errno));
    }
  }
  std::string placed;
  for (const SetEntry& e : set) {
    bool tempThere = false, targetThere = false;
    const long long tempSize = sizeOf(e.temporary, tempThere);
    const long long targetSize = sizeOf(e.target, targetThere);
    const std::string cannot =
        where + ": cannot complete the set of files of the journal " + journal + ": ";
    if (tempThere) {
      if (tempSize != e.size) {
        stopWithDiagnostic(cannot + e.temporary + " holds " + std::to_string(tempSize) +
                           " bytes, the journal says " + std::to_string(e.size));
      }
      if (::rename(e.temporary.c_str(), e.target.c_str()) != 0) {
        stopWithDiagnostic(cannot + "cannot rename " + e.temporary + ": " + std::strerror(errno));
      }
      placed += (placed.empty() ? "" : ", ") + e.target;
    } else if (!targetThere || targetSize != e.size) {
      stopWithDiagnostic(cannot + "neither " + e.temporary + " nor " + e.target + " of " +
                         std::to_string(e.size) + " bytes is there");
    }
  }
  for (const std::string& folder : foldersOf(set)) {
    if (!OutputFile::syncFolder(folder)) {
      stopWithDiagnostic(where + ": cannot write the folder " + folder + ": " +
                         std::strerror(errno));
    }
  }
  removeJournals(set);
  std::fprintf(stderr,
               "kestravon: %s: completed putting in place the files of a run that stopped before "
               "all were in place (journal %s)%s%s\n",
               where.c_str(), journal.c_str(), placed.empty() ? "" : ": ", placed.c_str());
}

std::string manifestName(const std::string& restart) {
  return OutputFile::targetOf(restart) + ".manifest";
}

std::string manifestText(const std::vector<ManifestEntry>& entries) {
  std::string text = std::string(kManifestHead) + "\n";
  for (const ManifestEntry& e : entries) {
    text += "unit " + std::to_string(e.unit) + " " + std::to_string(e.size) + " " + e.sha256 + " " +
            e.name + "\n";
  }
  return text;
}

bool readManifest(const std::string& restart, std::vector<ManifestEntry>& entries) {
  const std::string path = manifestName(restart);
  bool found = false;
  const std::string text = readWhole(path, found);
  if (!found) return false;
  auto damaged = [&] {
    stopWithDiagnostic("unit 14 (" + restart + "): the manifest " + path +
                       " of the segment that wrote the restart record is damaged");
  };
  size_t at = text.find('\n');
  if (at == std::string::npos || text.substr(0, at) != kManifestHead) damaged();
  for (++at; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) damaged();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ManifestEntry e;
    char sha[65] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), "unit %d %lld %64s %n", &e.unit, &e.size, sha, &used) != 3 ||
        std::strlen(sha) != 64) {
      damaged();
    }
    e.sha256 = sha;
    e.name = line.substr(static_cast<size_t>(used));
    entries.push_back(std::move(e));
  }
  return true;
}

void checkAgainstManifest(const std::vector<ManifestEntry>& entries, const std::string& manifest,
                          int unit, const std::string& name) {
  const std::string where = "unit " + std::to_string(unit) + " (" + name + ")";
  const auto e = std::find_if(entries.begin(), entries.end(),
                              [unit](const ManifestEntry& m) { return m.unit == unit; });
  if (e == entries.end()) {
    stopWithDiagnostic(where + ": the manifest " + manifest +
                       " of the segment that wrote the restart record lists no file of unit " +
                       std::to_string(unit) +
                       ": a continued segment reads only that segment's "
                       "files");
  }
  long long size = 0;
  std::string sha;
  if (!fileSha256(OutputFile::targetOf(name), size, sha)) {
    stopWithDiagnostic(where + ": cannot read it to check it against the manifest " + manifest +
                       ": " + std::strerror(errno));
  }
  if (size == e->size && sha == e->sha256) return;
  stopWithDiagnostic(where +
                     ": not the file the segment that wrote the restart record left (the "
                     "manifest " +
                     manifest + " gives " + std::to_string(e->size) + " bytes of SHA-256 " +
                     e->sha256.substr(0, 12) + "..., the file has " + std::to_string(size) +
                     " bytes of SHA-256 " + sha.substr(0, 12) +
                     "...): a continued segment reads only that segment's files");
}

}  // namespace kv
