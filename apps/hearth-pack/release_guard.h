#pragma once
// What `hearth-pack build` compares with the previous build in the same --out: a build whose
// files changed while the content version ("version" `res`) stayed is a release no client
// would fetch. Plain functions; thread-compatible.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hearth::pack {

// The served tree's state: its `res` and every listed file's length and hash.
struct ServedState {
  std::int32_t res = 0;
  // In list order: name, "LENGTH HASH". Names are unique in every list a build writes.
  std::vector<std::pair<std::string, std::string>> files;
};

// The state of `cdn` (DIR/cdn/PLATFORM), or nothing when it holds no readable build.
[[nodiscard]] std::optional<ServedState> ReadServedState(const std::filesystem::path& cdn);

// The names whose entry differs between the two (added, removed or changed), sorted.
[[nodiscard]] std::vector<std::string> ChangedFiles(const ServedState& before,
                                                    const ServedState& after);

}  // namespace hearth::pack
