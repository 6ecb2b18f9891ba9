#pragma once
// The update system's user-visible texts come from the localization table by numeric keys
// ("901"–"925"). The client installs a source reading Localization::Get
// (src/hearth/client/update_ui.h); without one a key reads as itself, so a missing entry shows
// up as its key instead of an empty line. The installed source is class-level state of the
// current runtime. Main thread only.

#include <memory>
#include <string>

namespace hearth {

class UpdateTextSource {
 public:
  virtual ~UpdateTextSource() = default;
  [[nodiscard]] virtual std::string Text(const std::string& key) = 0;
};

// Null: keys read as themselves.
void InstallUpdateTexts(std::shared_ptr<UpdateTextSource> source);
[[nodiscard]] std::string UpdateText(const std::string& key);

}  // namespace hearth
