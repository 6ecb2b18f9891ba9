#pragma once
// Counts the bytes the C++ heap holds while counting is on, for benchmarks that print how much
// memory a structure takes. Linking heap_count.cc into a benchmark replaces the global
// operators new and delete of that program; off (the default) they cost one test of a flag,
// so timings carry no counting overhead. Thread-safe counters; switch from one thread.

namespace bench::heap {

// Zeroes the live and peak figures and starts counting.
void Start();
void Stop();
// Bytes allocated and not yet freed since Start (usable sizes; may go negative when memory
// allocated before Start is freed), and the highest value it reached.
[[nodiscard]] long long Live();
[[nodiscard]] long long Peak();

}  // namespace bench::heap
