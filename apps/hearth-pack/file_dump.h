#pragma once
// "hearth-pack inspect": prints any file of the content trees as one line of JSON. The kind
// comes from --as or from the file's base name. Main thread (uses the current runtime's
// settings for hashed names and the index key).

#include <optional>
#include <string>

namespace hearth::pack {

// True with `json` set, or false with a one-line `error`.
[[nodiscard]] bool InspectFile(const std::string& path, const std::optional<std::string>& kind,
                               std::string& json, std::string& error);

// The kind a base name implies, or none.
[[nodiscard]] std::optional<std::string> DetectKind(const std::string& path);

}  // namespace hearth::pack
