#include "records/Stop.h"

#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace kv {

namespace {

// The one state a signal handler may set: the signal received. A handler can reach nothing else,
// so this is the program's one mutable global.
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void noteStopSignal(int signal) {
  if (receivedSignal == 0) receivedSignal = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t stopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

void diagnostic(std::string_view program, std::string_view lead, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s%.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(lead.size()), lead.data(), static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
}

}  // namespace

void stopWithDiagnostic(std::string_view text) {
  stopWithDiagnostic(text, "**ERROR** " + std::string(text));
}

void stopWithDiagnostic(std::string_view text, std::string_view reportLine) {
  throw RunStop{1, std::string(reportLine), std::string(text)};
}

void stopAfterMessage(std::string_view text) {
  throw RunStop{1, {}, std::string(text)};
}

void printStop(const RunStop& stop, std::string_view program) {
  if (!stop.diagnostic.empty()) diagnostic(program, "", stop.diagnostic);
}

void warn(std::string_view text) {
  diagnostic("kestravon", "warning: ", text);
}

}  // namespace kv

namespace kv {

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = noteStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read that waits for the deck on a pipe or a terminal returns, and the run
  // stops at once.
  action.sa_flags = 0;
  for (int s : kStopSignals) {
    struct sigaction old {};
    // A signal ignored by whoever started the run (nohup) stays ignored.
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

int stopSignal() {
  return receivedSignal;
}

void stopIfSignalled() {
  const int signal = receivedSignal;
  if (signal == 0) return;
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  const std::string text = std::string("interrupted by ") + name + " (signal " +
                           std::to_string(signal) + "): the run stops as on an error";
  throw RunStop{128 + signal, "**ERROR** " + text, text};
}

StopSignalsBlocked::StopSignalsBlocked() : saved_{} {
  static_assert(sizeof saved_ >= sizeof(sigset_t));
  const sigset_t set = stopSignalSet();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &set, &old);
  std::memcpy(saved_, &old, sizeof old);
}

StopSignalsBlocked::~StopSignalsBlocked() {
  sigset_t old;
  std::memcpy(&old, saved_, sizeof old);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace kv
