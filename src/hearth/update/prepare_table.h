#pragma once
// The per-file rule of the download preparation: from an entry of the server's version list
// and what the device has of it, whether to download it now and whether to forget it from the
// downloaded list. Hashes compare exactly (case-sensitive). Pure function; thread-safe.

#include <cstdint>
#include <string_view>

namespace hearth::resfw {

// What the device has of one name.
struct LocalEntry {
  const std::string_view* oldHash = nullptr;      // entry of the update path's "ver"; null: none
  const std::string_view* builtInHash = nullptr;  // same, only when that entry is builtIn
  bool downloaded = false;                        // named in the downloaded list
};

struct EntryDecision {
  bool queue = false;   // download it with the main update
  bool forget = false;  // remove it from the downloaded list
  bool operator==(const EntryDecision&) const = default;
};

[[nodiscard]] EntryDecision DecideEntry(std::int32_t updateType, std::string_view hash,
                                        const LocalEntry& local);

}  // namespace hearth::resfw
