#include "records/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "records/Stop.h"

namespace kv {

namespace {

// The program's own standard input, output or error, reached by a name such as /dev/stdout:
// replacing that file would take the report (or the deck) away from under the program.
bool standardStream(const struct stat& st) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat s {};
    if (::fstat(fd, &s) == 0 && s.st_dev == st.st_dev && s.st_ino == st.st_ino) return true;
  }
  return false;
}

bool isLink(const std::string& name) {
  struct stat s {};
  return ::lstat(name.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

// The permissions a file created with fopen would have had (mkstemp makes it private).
mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Copies the whole of `from` into `to`; returns 0, or the errno of the failure.
int copyAll(int from, int to) {
  for (;;) {
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t{1} << 30, 0);
    if (n == 0) return 0;
    if (n > 0 || errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
    return errno;
  }
  // The kernel cannot copy between these files: through a buffer, then.
  std::vector<char> buffer(size_t{1} << 16);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno != EINTR) return errno;
      if (put > 0) done += put;
    }
  }
}

// Where a chain of links that leads nowhere ends: the file that writing through it would make.
std::string linkEnd(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40 && isLink(path); ++hops) {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) break;
    const std::string to(buf.data(), static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  return path;
}

// The endings of the temporaries made beside a target NAME, each followed by the six characters
// of mkstemp: the file itself and its journal, and the manifest beside a restart record NAME and
// its journal.
constexpr const char* kTemporaryKinds[] = {".tmp-", ".journal.tmp-", ".manifest.tmp-",
                                           ".manifest.journal.tmp-"};

// The file whose lock guards `name`: the file a link leads to, else the name.
std::string lockTarget(const std::string& name) {
  if (!isLink(name)) return name;
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) return name;
  std::string target = real;
  std::free(real);
  return target;
}

[[noreturn]] void refuseLockFile(const std::string& label, const std::string& name,
                                 const std::string& lock, bool link) {
  stopWithDiagnostic(label + " (" + name + "): the lock file " + lock +
                     (link ? " is a symbolic link" : " is not a regular file") +
                     "; a lock is taken only on a file of its own (remove " + lock +
                     " once no run uses " + name + ")");
}

}  // namespace

OutputFile::~OutputFile() {
  discard();
  unlock();
}

void OutputFile::fail(const std::string& what, int err) {
  stopWithDiagnostic(label_ + " (" + name_ + "): " + what + ": " + std::strerror(err));
}

void OutputFile::closeSyncFd() {
  if (syncFd_ >= 0) ::close(syncFd_);
  syncFd_ = -1;
}

// An exclusive lock on NAME.lock, which exists while a run writes NAME. A run that ends removes
// the lock file while it still holds the lock, so a lock won on a file that has just been removed
// keeps nobody off: the lock counts only on the file that is under the lock name once it is won.
bool OutputFile::heldByAnotherRun(const std::string& name) {
  const std::string target = lockTarget(name);
  // Only an existing lock file can be held; a look never creates one, nor follows a link.
  const int fd = ::open((target + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

void OutputFile::refuseUnsafeLock(const std::string& name, const std::string& label) {
  const std::string lockName = lockTarget(name) + ".lock";
  struct stat st {};
  if (::lstat(lockName.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  refuseLockFile(label, name, lockName, S_ISLNK(st.st_mode));
}

// The lock file is opened without following a link and must be a regular file: a link planted
// under the lock name would make the run create or lock a file wherever it points.
bool OutputFile::lock() {
  lock_ = target_ + ".lock";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd =
        ::open(lock_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    struct stat held {};
    const bool regular = fd >= 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode);
    if (fd < 0 && errno != ELOOP) return false;
    if (!regular) {
      if (fd >= 0) ::close(fd);
      refuseLockFile(label_, name_, lock_, fd < 0);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) {
        stopWithDiagnostic(label_ + " (" + name_ + "): another run is writing this file (it " +
                           "holds the lock " + lock_ +
                           "); wait for that run to end, or give this run another file");
      }
      errno = err;
      return false;
    }
    struct stat named {};
    if (::lstat(lock_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      lockFd_ = fd;
      return true;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return false;
}

bool OutputFile::lockInPlace(const std::string& name, const std::string& label) {
  unlock();
  name_ = name;
  label_ = label;
  target_ = name;
  return lock();
}

// A temporary of the target is made only under its lock: once this run holds the lock, a
// temporary left beside the target belongs to a run that is dead (killed, or lost with its
// machine), and is removed, saying so.
void OutputFile::removeStaleTemporaries() const {
  const std::string folder = folderOf(target_);
  const size_t slash = target_.find_last_of('/');
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    for (const char* kind : kTemporaryKinds) {
      const std::string lead = base + kind;
      if (n.size() == lead.size() + 6 && n.starts_with(lead)) stale.emplace_back(n);
    }
  }
  ::closedir(d);
  for (const std::string& n : stale) {
    const std::string path = folder + "/" + n;
    if (::unlink(path.c_str()) == 0) {
      std::fprintf(stderr,
                   "kestravon: %s (%s): removed %s, left by a run that did not end (no run "
                   "holds the lock of the file)\n",
                   label_.c_str(), name_.c_str(), path.c_str());
    }
  }
}

int OutputFile::makeTemporary(unsigned mode) {
  std::string name = target_ + ".tmp-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  temp_ = std::move(name);
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    // A file system without permissions: the file is still written, and stays private.
  }
  return fd;
}

std::FILE* OutputFile::open(const std::string& name, const std::string& label, Start start,
                            bool lockIt) {
  discard();
  unlock();
  name_ = name;
  label_ = label;
  target_ = name;
  const char* mode = start == Start::kEmpty ? "w+b" : "r+b";
  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return nullptr;
  if (exists) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
    if (!S_ISREG(st.st_mode) || standardStream(st)) return std::fopen(name.c_str(), mode);
    if (isLink(name)) {
      // The file the link leads to is replaced; the link stays as it is.
      char* real = ::realpath(name.c_str(), nullptr);
      if (real == nullptr) return nullptr;
      target_ = real;
      std::free(real);
    }
  } else {
    // A link that leads nowhere yet: the file it names is made, under a temporary beside it.
    if (isLink(name)) target_ = linkEnd(name);
    if (start == Start::kContinue) {
      errno = ENOENT;
      return nullptr;
    }
  }

  if (lockIt && !lock()) return nullptr;
  removeStaleTemporaries();
  int source = -1;
  if (start == Start::kContinue) {
    source = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
      const int err = errno;
      unlock();
      errno = err;
      return nullptr;
    }
  }
  const int fd = makeTemporary(exists ? (st.st_mode & 07777) : newFileMode());
  if (fd < 0) {
    const int err = errno;
    if (source >= 0) ::close(source);
    unlock();
    errno = err;
    return nullptr;
  }
  if (source >= 0) {
    const int err = copyAll(source, fd);
    ::close(source);
    if (err != 0) {
      ::close(fd);
      discard();
      unlock();
      fail("cannot copy the file to continue it", err);
    }
    ::lseek(fd, 0, SEEK_SET);
  }
  syncFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  std::FILE* stream = syncFd_ < 0 ? nullptr : ::fdopen(fd, mode);
  if (stream == nullptr) {
    const int err = errno;
    ::close(fd);
    discard();
    unlock();
    errno = err;
  }
  return stream;
}

void OutputFile::sync() {
  if (temp_.empty() || syncFd_ < 0) return;
  if (::fsync(syncFd_) != 0) fail("cannot write", errno);
  closeSyncFd();
}

void OutputFile::commit() {
  if (temp_.empty()) return;
  sync();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    fail("cannot put the finished file " + temp_ + " in its place", errno);
  }
  temp_.clear();
  // The rename lasts only once the folder that holds the name is on the disk.
  if (!syncFolder(folderOf(target_))) fail("cannot write the folder that holds it", errno);
}

bool OutputFile::syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
  const int err = errno;
  ::close(fd);
  errno = err;
  return synced;
}

std::string OutputFile::folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void OutputFile::keepIncomplete(long long length) {
  if (temp_.empty()) return;
  closeSyncFd();
  const std::string kept = target_ + ".incomplete";
  if ((length >= 0 && ::truncate(temp_.c_str(), static_cast<off_t>(length)) != 0) ||
      ::rename(temp_.c_str(), kept.c_str()) != 0) {
    std::fprintf(stderr, "kestravon: %s (%s): what the run wrote is left in %s: %s\n",
                 label_.c_str(), name_.c_str(), temp_.c_str(), std::strerror(errno));
  }
  temp_.clear();
}

std::string OutputFile::targetOf(const std::string& name) {
  return lockTarget(name);
}

void OutputFile::abandon() {
  temp_.clear();
  closeSyncFd();
}

void OutputFile::discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  closeSyncFd();
}

void OutputFile::unlock() {
  if (lockFd_ < 0) return;
  ::unlink(lock_.c_str());
  ::close(lockFd_);
  lockFd_ = -1;
}

}  // namespace kv
