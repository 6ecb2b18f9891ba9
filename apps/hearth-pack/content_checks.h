#pragma once
// The checks `hearth-pack build` runs before it builds (skipped with --no-check): every Lua
// script compiles, every picture, sound, font, prefab and scene decodes with the client's own
// decoders, and every component a prefab or scene names is one the client registers — so a
// text named ".png", a script with a syntax error or a misspelt component type fails at packing
// time with the file and the reason, not on a device. Thread-compatible; no shared state.

#include <string>
#include <vector>

#include "hearth-pack/content.h"

namespace hearth::pack {

// One line per problem: `bundle "NAME": asset "PATH": REASON`, a script's reason naming its
// source file and line. Empty when every asset passes.
[[nodiscard]] std::vector<std::string> CheckContent(const ContentDescription& description);

}  // namespace hearth::pack
