#pragma once
// The command line of hearth-pack: "build CONTENT.json --out DIR" and
// "inspect FILE [--as KIND] [--settings FILE]". Answers the process exit code: 0 on success,
// 1 when the work failed (one line on `err`), 2 on a usage error.

#include <ostream>
#include <string>
#include <vector>

namespace hearth::pack {

[[nodiscard]] int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace hearth::pack
