#pragma once
// The editor values of the boot component: the two server types and the configuration
// record, set field by field by name. The start scene file and `hearth run --set` both go
// through this table, so a name means the same in either and an unknown name is an error.
// Plain values; not shared between threads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/config/env_config.h"

namespace hearth {

struct GameInitValues {
  ServerType centerServerType = ServerType::内网;
  ServerType resServerType = ServerType::内网;
  EnvConfig config;
};

// The settable names: "centerServerType", "resServerType" and every field of the record.
[[nodiscard]] const std::vector<std::string>& GameInitFieldNames();

// Sets one field from text: "true"/"false" (any case) for truth values, decimal for numbers,
// a member name or its number for a server type, anything for texts. Answers the error text.
[[nodiscard]] std::optional<std::string> SetGameInitField(GameInitValues& values,
                                                          std::string_view name,
                                                          std::string_view text);

// Reads the boot component's values from a start scene file's JSON (format in
// docs/package.md) over `values`. Answers the error text. `bootObject` receives the name of
// the object carrying the GameInit component, and stays empty when the scene has none.
[[nodiscard]] std::optional<std::string> ApplyStartScene(std::string_view json,
                                                         GameInitValues& values,
                                                         std::optional<std::string>& bootObject);

}  // namespace hearth
