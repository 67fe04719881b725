#include "common/PagePdf.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/Outputs.h"
#include "common/Tool.h"

extern char** environ;

namespace kvtool {

namespace {

// The file:// URL of an absolute path: every byte but the unreserved ones and "/" as %XX, so
// that a name holding "#", "?", "%", blanks or line ends still names the file.
std::string fileUrl(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

}  // namespace

void printPdf(const std::string& htmlPath, const std::string& pdfPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path page = fs::absolute(htmlPath, ec);
  std::string profileTemplate = (fs::temp_directory_path() / "kestravon-pdf-XXXXXX").string();
  if (::mkdtemp(profileTemplate.data()) == nullptr) {
    throw ToolError{"cannot make a folder for the browser: " + std::string(std::strerror(errno))};
  }
  const fs::path profile = profileTemplate;
  // Printed into the private folder, then put in place by the one writer of outputs.
  const std::string part = (profile / "page.pdf").string();
  std::vector<std::string> args = {"chromium",
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--no-pdf-header-footer",
                                   "--user-data-dir=" + profile.string(),
                                   "--print-to-pdf=" + part};
  if (::geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
  args.push_back(fileUrl(page.string()));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = (profile / "browser.log").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "chromium", &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  const bool ran = rc == 0 && waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0 && fs::exists(part);
  std::ostringstream said;
  if (std::ifstream in(log); in) said << in.rdbuf();
  if (!ran) {
    fs::remove_all(profile, ec);
    throw ToolError{rc == ENOENT ? "no PDF: chromium is not installed"
                    : rc != 0    ? "no PDF: chromium: " + std::string(std::strerror(rc))
                                 : "no PDF: chromium failed on " + htmlPath + ": " + said.str()};
  }
  try {
    copyIntoOutput(part, pdfPath);
  } catch (...) {
    fs::remove_all(profile, ec);
    throw;
  }
  fs::remove_all(profile, ec);
}

}  // namespace kvtool
