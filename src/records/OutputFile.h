#pragma once
// A file the run writes (units 1, 10, 12, 13 and 14). It is written under a temporary name made
// with mkstemp beside its final name and renamed into place only when the run or the segment ends
// normally, so that a run that stops or is killed leaves the results of an earlier run as they
// were; a stop keeps what it wrote as NAME.incomplete. While the run lasts it holds an exclusive
// lock on the lock file NAME.lock beside the final name, so that a second run on the same file
// stops at once instead of mixing its records into this run's; the lock file is never opened
// through a link. A symbolic link is resolved first: the file it leads to (or, for a link that
// leads nowhere yet, the file it names) is the one replaced. A name that is not a regular file
// (a device such as /dev/null or /dev/full, a FIFO, the program's own standard input, output or
// error) is never replaced: it is written directly, without a temporary, a rename or a lock.
#include <cstdint>
#include <cstdio>
#include <string>

namespace kv {

class OutputFile {
 public:
  enum class Start : uint8_t {
    kEmpty,     // a new file
    kContinue,  // a copy of the existing file, to be continued (a later segment's units 12, 13)
  };

  OutputFile() = default;
  // Removes a temporary that was neither committed nor kept, and releases the lock.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Takes the lock and creates the temporary (for kContinue holding a copy of the file) and
  // returns a stream on it at its start; the caller owns the stream and closes it before commit,
  // keepIncomplete or discard. As fopen does, returns nullptr with errno set when the file cannot
  // be opened or created. A file that another run holds, and a copy that fails, stop the run with
  // a diagnostic that begins with `label` (such as "unit 12") and the name.
  // With `lockIt` false no lock is taken: for a file that another's lock guards (the manifest
  // beside a restart record).
  std::FILE* open(const std::string& name, const std::string& label, Start start,
                  bool lockIt = true);

  // Whether another run holds the lock of `name` now: a look before any file of the run is
  // opened, so that a run refused by a lock leaves nothing behind. The lock taken by open decides.
  static bool heldByAnotherRun(const std::string& name);
  // Stops the run when the lock name of `name` is a link or not a regular file, which open would
  // refuse: a look before any file of the run is opened, as above.
  static void refuseUnsafeLock(const std::string& name, const std::string& label);

  // Takes the lock of a file the program writes in place, without a temporary (the report, when
  // standard output is a regular file), until unlock. A lock another run holds, or a lock name
  // that is a link, stops the run; false with errno set when the lock file cannot be made.
  bool lockInPlace(const std::string& name, const std::string& label);

  // The file that `name` stands for, whose lock guards it: the file a link leads to, else the name.
  static std::string targetOf(const std::string& name);
  // The folder that holds `path` ("." for a bare name); syncing it makes the names made or removed
  // in it last (false with errno set when the sync fails; a folder that cannot be opened has
  // nothing to sync).
  static std::string folderOf(const std::string& path);
  static bool syncFolder(const std::string& folder);

  // A temporary waits for the end of the run (false for a file written directly).
  bool pending() const { return !temp_.empty(); }
  const std::string& temporaryName() const { return temp_; }
  const std::string& target() const { return target_; }
  // Forgets the temporary without touching it: a set being put in place whose journal names it
  // is completed by the next run.
  void abandon();

  // The normal end, in two steps: the temporary, its stream closed, is synced to the disk; then it
  // is renamed over the final name (synced first if it was not), and the folder synced. A failure
  // stops the run; the temporary stays pending.
  void sync();
  void commit();
  // The stop on an error: the temporary, cut to `length` bytes when that is given (a record file
  // without its end mark), becomes NAME.incomplete. Never throws: a failure is a diagnostic on
  // standard error and leaves the temporary where it is.
  void keepIncomplete(long long length = -1);
  // Removes the temporary: nothing of it is kept.
  void discard();
  // Releases the lock, removing the lock file. Called once every output of the run is ended, so
  // that another run sees all of them finished or none.
  void unlock();

 private:
  std::string name_;    // as given, for messages
  std::string label_;   // "unit 12", for messages
  std::string target_;  // the file replaced at the end: the name, or the file a link leads to
  std::string temp_;
  std::string lock_;
  int syncFd_ = -1;  // a second descriptor of the temporary, to sync it once its stream is closed
  int lockFd_ = -1;
  bool lock();
  void removeStaleTemporaries() const;
  int makeTemporary(unsigned mode);
  void closeSyncFd();
  [[noreturn]] void fail(const std::string& what, int err);
};

}  // namespace kv
