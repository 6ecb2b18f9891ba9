#pragma once
// Spreads independent per-item work of a build (hashing, copying, encrypting) over a small,
// bounded number of threads. Items are claimed in index order; callers write each result into
// the item's own slot, so what is collected never depends on which thread ran what. The
// calling thread waits until every item is done. Safe to call from any thread; `work` must be
// safe to run concurrently for different items.

#include <cstddef>
#include <functional>

namespace hearth::pack {

// The number of threads ParallelFor uses: the cores, at most 8.
[[nodiscard]] unsigned BuildThreads();

// Runs work(item, worker) for every item in [0, count), worker in [0, BuildThreads()). If
// items throw, the others still finish and the exception of the lowest item is rethrown, so a
// failing build reports the same error every time.
void ParallelFor(std::size_t count,
                 const std::function<void(std::size_t item, unsigned worker)>& work);

}  // namespace hearth::pack
