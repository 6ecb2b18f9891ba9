#pragma once
// Writes manifest records as the platform's own formatter lays them out, so that manifests are
// ordinary Remoting Binary Format streams: header (root 1), the library record before its
// first use, the first instance of each class with full member types and later ones as
// ClassWithId, one id counter for objects and libraries, referenced objects breadth-first in
// the order they are met, each distinct string written once and referenced after, and
// MessageEnd. Stateless and thread-safe.

#include <cstdint>
#include <string_view>
#include <vector>

#include "hearth/assets/nrbf/manifest_records.h"

namespace hearth::nrbf {

inline constexpr std::string_view kDefaultLibrary =
    "Assembly-Ludo, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// Precondition: every string is shorter than 2^31 bytes.
[[nodiscard]] std::vector<std::uint8_t> WriteManifest(const Manifest& manifest,
                                                      std::string_view library = kDefaultLibrary);

}  // namespace hearth::nrbf
