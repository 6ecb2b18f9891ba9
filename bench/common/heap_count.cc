/*
 * Routes the program's global new and delete through malloc and free and, while a flag is up,
 * keeps a running total of malloc_usable_size and its highest value. The array and sized forms
 * forward to the two plain operators, so a block is counted once. Stop only lowers the flag,
 * leaving both figures readable.
 */
#include "heap_count.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

struct Counters {
  std::atomic<long long> live{0}, peak{0};
  std::atomic<bool> on{false};
};

// Reached from operator new, which may run before main and after it: a function-local object
// that is never destroyed.
Counters& counters() {
  // Placement new on malloc'd memory: a plain new would call operator new, which calls counters()
  // again during this initialisation.
  static Counters* c = new (std::malloc(sizeof(Counters))) Counters();
  return *c;
}

}  // namespace

namespace bench::heap {

void Start() {
  counters().live = 0;
  counters().peak = 0;
  counters().on = true;
}
void Stop() {
  counters().on = false;
}
long long Live() {
  return counters().live.load();
}
long long Peak() {
  return counters().peak.load();
}

}  // namespace bench::heap

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Counters& c = counters();
  if (c.on.load(std::memory_order_relaxed)) {
    const long long now = c.live += static_cast<long long>(malloc_usable_size(p));
    long long peak = c.peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has stored a higher
    // one.
    while (now > peak && !c.peak.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  Counters& c = counters();
  if (c.on.load(std::memory_order_relaxed)) c.live -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
