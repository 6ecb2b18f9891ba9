/*
 * Hands the arguments, without the program name, to Main and returns its result as the exit
 * status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "hearth-pack/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return hearth::pack::Main(args, std::cout, std::cerr);
}
