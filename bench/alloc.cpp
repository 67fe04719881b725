// Counts the heap allocations of a whole run made in this process:
//
//     kvbench_alloc DECK REPORT [FILE...]
//
// runs the deck as the program would (report to REPORT, FILE... the unit files), with the
// program's default thread count (KESTRAVON_THREADS, else the processors), and prints one line
// "allocations N bytes B status S". malloc and its relatives are replaced by counting
// wrappers around the C library's own allocator, so that operator new, the standard streams and
// the C library's stdio buffers are all counted. The benchmark runs two decks that differ only
// in their number of days; the difference divided by the extra hours is what an hour allocates.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/RunDriver.h"
#include "driver/WorkerPool.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// The counters live for the whole process: the allocator is process-wide.
std::atomic<unsigned long long> gCount{0};
std::atomic<unsigned long long> gBytes{0};

void note(size_t n) {
  gCount.fetch_add(1, std::memory_order_relaxed);
  gBytes.fetch_add(n, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(size_t n) {
  note(n);
  return __libc_malloc(n);
}
void* calloc(size_t m, size_t n) {
  note(m * n);
  return __libc_calloc(m, n);
}
void* realloc(void* p, size_t n) {
  note(n);
  return __libc_realloc(p, n);
}
void free(void* p) {
  __libc_free(p);
}
void* memalign(size_t a, size_t n) {
  note(n);
  return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
  note(n);
  return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
  note(n);
  *out = __libc_memalign(a, n);
  return *out == nullptr ? 12 /* ENOMEM */ : 0;
}
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: kvbench_alloc DECK REPORT [FILE...]\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (in == nullptr || out == nullptr) {
    std::fprintf(stderr, "kvbench_alloc: cannot open %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  const std::vector<std::string> names(argv + 3, argv + argc);
  const unsigned long long count0 = gCount.load(), bytes0 = gBytes.load();
  const char* error = nullptr;
  const int32_t threads = kv::chooseThreadCount(nullptr, std::getenv("KESTRAVON_THREADS"), &error);
  if (error != nullptr) {
    std::fprintf(stderr, "kvbench_alloc: %s\n", error);
    return 2;
  }
  const int status = kv::runProgram(in, out, names, false, false, {}, threads);
  const unsigned long long count = gCount.load() - count0, bytes = gBytes.load() - bytes0;
  std::fclose(out);
  std::fclose(in);
  std::printf("allocations %llu bytes %llu status %d\n", count, bytes, status);
  return 0;
}
