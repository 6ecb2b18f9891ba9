#pragma once
// The release signing key on disk: "hearth-pack keygen" writes a new one readable by its
// owner alone, and builds read it back, refusing a key that others may read or that lies
// inside a tree that gets published. Main thread.

#include <filesystem>
#include <string>
#include <vector>

namespace hearth::pack {

// Writes a new private key to `path` (mode 0600, never over an existing file) and answers
// its public half. Throws std::exception.
[[nodiscard]] std::string WriteNewSigningKey(const std::filesystem::path& path);

// The private key's PEM text. Throws when it cannot be read, is not an Ed25519 key, is
// readable by group or others, or lies inside one of `published`.
[[nodiscard]] std::string ReadSigningKey(const std::filesystem::path& path,
                                         const std::vector<std::filesystem::path>& published);

}  // namespace hearth::pack
