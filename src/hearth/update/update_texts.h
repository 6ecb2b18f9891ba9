#pragma once
// The update system's user-visible texts come from the localization table by numeric keys
// ("901"–"925"). The client sets the lookup to Localization::Get (src/hearth/client/update_ui.h);
// without one a key reads as itself, so a missing entry shows up as its key instead of an empty
// line. The lookup is class-level state of the current runtime. Main thread only.

#include <functional>
#include <string>

namespace hearth {

using TextLookup = std::function<std::string(const std::string& key)>;

void SetUpdateTextLookup(TextLookup lookup);
[[nodiscard]] std::string UpdateText(const std::string& key);

}  // namespace hearth
