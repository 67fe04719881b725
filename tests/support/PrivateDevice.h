#pragma once
// Test support: a null or full device node of the test's own. A program under test that is given
// a device, or has an output sent to one, might remove or replace it by mistake; the machine's
// own /dev/null and /dev/full are never put in its way. The node is made with mknod (as root) in
// a temporary folder and removed with it.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace kvtest {

enum class Device {
  kNull,  // takes every byte and keeps none; reads as empty
  kFull,  // every write fails with "No space left on device"
};

// Makes the character device `kind` at `path` (major 1, minor 3 or 7, as the kernel numbers the
// memory devices); throws std::system_error when it cannot.
inline void makeDevice(const std::filesystem::path& path, Device kind) {
  const unsigned number = kind == Device::kNull ? 3 : 7;
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, number)) != 0) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot make the device node " + path.string());
  }
}

// A node of its own, `null` or `full`, in a fresh folder under the system's temporary folder; the
// destructor removes both, whatever the program left there.
class PrivateDevice {
 public:
  explicit PrivateDevice(Device kind) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "kestravon-device-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot make a folder " + folder);
    }
    dir_ = folder;
    path_ = dir_ / (kind == Device::kNull ? "null" : "full");
    try {
      makeDevice(path_, kind);
    } catch (...) {
      std::filesystem::remove_all(dir_);
      throw;
    }
  }
  ~PrivateDevice() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  PrivateDevice(const PrivateDevice&) = delete;
  PrivateDevice& operator=(const PrivateDevice&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::filesystem::path dir_, path_;
};

// A stream in `mode` on a null device of the caller's own, whose node is removed at once (the open
// stream keeps the device): what is written goes nowhere, a read finds an empty file. Throws
// std::system_error when the node cannot be made or opened.
inline std::FILE* openNullStream(const char* mode) {
  const PrivateDevice null(Device::kNull);
  std::FILE* f = std::fopen(null.c_str(), mode);
  if (f == nullptr) {
    throw std::system_error(errno, std::generic_category(),
                            "cannot open the device node " + null.path().string());
  }
  return f;
}

}  // namespace kvtest
