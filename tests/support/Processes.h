#pragma once
// Test support: the children of a program under test, read from /proc, and a bounded wait for a
// child of the test to end, so that a program that does not end fails the test instead of
// holding it.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

// The pids of the children of `parent` now.
inline std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks and parentheses.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// The pid of a child of `parent`, or 0 while it has none.
inline pid_t childOf(pid_t parent) {
  const std::vector<pid_t> children = childrenOf(parent);
  return children.empty() ? 0 : children.front();
}

// Waits (at most `seconds`) for `pid`, a child of the test, to end; its status, or -1 when it did
// not.
inline int waitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(10000);
  }
  return -1;
}

}  // namespace kvtest
