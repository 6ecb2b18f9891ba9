// The client. Subcommands: run.

#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace hearth::cli {
int RunMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] != "run") {
    std::cerr << "usage: hearth run --package DIR --data DIR [options]   (hearth run --help)\n";
    return 2;
  }
  return hearth::cli::RunMain(std::span(args).subspan(1), std::cout, std::cerr);
}
