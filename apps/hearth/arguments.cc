#include "hearth/arguments.h"

namespace hearth::client {

std::optional<Arguments> ParseArguments(CommandArgs args, const std::set<std::string>& known,
                                        std::string& error) {
  Arguments out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!a.starts_with("--")) {
      out.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    std::string value;
    bool hasValue = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    if (!known.contains(name)) {
      error = "unknown option --" + name;
      return std::nullopt;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        error = "--" + name + " needs a value";
        return std::nullopt;
      }
      value = args[++i];
    }
    out.options[name] = value;
  }
  return out;
}

std::optional<kiln::LogType> ParseLogLevel(std::string_view value) {
  if (value == "error") return kiln::LogType::Error;
  if (value == "warning") return kiln::LogType::Warning;
  if (value == "info") return kiln::LogType::Log;
  return std::nullopt;
}

}  // namespace hearth::client
