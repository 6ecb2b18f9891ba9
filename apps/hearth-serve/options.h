#pragma once
// Command-line options of hearth-serve, parsed from a table so that a new option is one more
// row: "--name VALUE" or "--name=VALUE", flags without a value, repeatable options.
// Plain values; used on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth-serve/faults.h"

namespace hearth::serve {

class OptionParser {
 public:
  struct Option {
    std::string name;       // without the leading "--"
    std::string valueName;  // empty for a flag
    std::string help;
    bool repeatable = false;
    // Receives the value (empty for a flag); false with `error` set rejects it.
    std::function<bool(std::string_view value, std::string& error)> apply;
  };

  void Add(Option option);
  // Reads argv[1..]; false, with the reason in `error`, at the first problem.
  [[nodiscard]] bool Parse(int argc, const char* const* argv, std::string& error) const;
  [[nodiscard]] std::string Usage(std::string_view program) const;

 private:
  std::vector<Option> options_;
};

struct ServeOptions {
  std::string root;     // content tree; optional when another service is asked for
  std::string central;  // reply file of the central configuration server
  std::uint16_t port = 0;
  std::vector<FaultSpec> faults;
  std::uint64_t bytesPerSecond = 0;
  std::uint64_t latencyMs = 0;
  std::uint64_t maxConnections = 0;  // 0: as the descriptor limit allows
  std::uint64_t headerTimeoutMs = 10000;
  std::uint64_t idleTimeoutMs = 30000;
  bool help = false;
};

// The parser for hearth-serve's options, writing into `options`.
[[nodiscard]] OptionParser ServeOptionParser(ServeOptions& options);

// Parses and checks that the required options are present.
[[nodiscard]] std::optional<ServeOptions> ParseServeOptions(int argc, const char* const* argv,
                                                            std::string& error);

}  // namespace hearth::serve
