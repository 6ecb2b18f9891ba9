// `hearth new DIR`: writes a minimal updatable game into DIR (which must be empty or absent,
// unless --force) and says how to pack, serve and run it.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "hearth/arguments.h"
#include "hearth/commands.h"
#include "hearth/config/lenient_parse.h"
#include "hearth/new_game.h"

namespace hearth::client {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: hearth new DIR [--name NAME] [--port N] [--force]\n";

// The search goes on after the inserted text, so a replacement that itself contains `what` is not
// expanded again and the loop ends. `what` must not be empty: an empty string matches at each
// position and the text would grow without end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// Stops at the first file that cannot be written, leaves the earlier ones in place and puts the
// path in `error`. Files of the same name are overwritten; others in `dir` stay.
bool WriteNewGame(const fs::path& dir, const NewGameOptions& options, std::string& error) {
  std::error_code ec;
  for (const EmbeddedFile& file : NewGameFiles()) {
    const fs::path path = dir / fs::path(file.path);
    // The error code keeps this from throwing; a directory that could not be made shows up as a
    // failed write below.
    fs::create_directories(path.parent_path(), ec);
    std::string bytes(file.bytes);
    // Only the texts carry the placeholders; pictures are written as they are.
    if (path.extension() == ".lua" || path.extension() == ".json")
      bytes =
          Replace(Replace(bytes, "@NAME@", options.name), "@PORT@", std::to_string(options.port));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so an error on the last bytes counts as well as
    // a failed open.
    out.close();
    if (!out) {
      error = "cannot write " + path.string();
      return false;
    }
  }
  return true;
}

int New(CommandArgs args) {
  std::string error;
  std::vector<std::string> rest;
  bool force = false;
  // The flag carries no value, so it is taken out before ParseArguments, which gets the two
  // options whose values are read below.
  for (const auto& a : args)
    if (a == "--force")
      force = true;
    else
      rest.push_back(a);
  auto parsed = ParseArguments(rest, {"name", "port"}, error);
  if (!parsed || parsed->positional.size() != 1) {
    std::cerr << "hearth new: " << (parsed ? "name one directory" : error) << "\n" << kUsage;
    return 2;
  }
  const fs::path dir = parsed->positional[0];
  NewGameOptions options;
  // `games/demo` gives "demo". A path that still ends in a separator once normalised, as
  // `games/demo/` or `.` does, has an empty file name and gets the default on the next line.
  options.name = fs::absolute(dir).lexically_normal().filename().string();
  if (options.name.empty()) options.name = "my game";
  if (auto* name = parsed->Get("name")) options.name = *name;
  if (auto* port = parsed->Get("port")) {
    auto n = ParseInt32Lenient(*port);
    if (!n || *n < 1 || *n > 65535) {
      std::cerr << "hearth new: --port needs a port number from 1 to 65535\n" << kUsage;
      return 2;
    }
    options.port = *n;
  }
  std::error_code ec;
  // An empty directory passes; a plain file of that name is refused like a full directory.
  if (fs::exists(dir, ec) && !(fs::is_directory(dir, ec) && fs::is_empty(dir, ec)) && !force) {
    std::cerr << "hearth new: " << dir.string()
              << " exists and is not empty; choose a new directory or add --force to write over "
                 "the files the game has\n";
    return 1;
  }
  if (!WriteNewGame(dir, options, error)) {
    std::cerr << "hearth new: " << error << "\n";
    return 1;
  }
  const std::string d = dir.string();
  const std::string port = std::to_string(options.port);
  std::cout
      << "wrote a new game to " << d << "\n\n"
      << "next (docs/getting-started.md walks through it):\n"
      << "  cd " << d << "\n"
      << "  hearth-pack build content.json --out out\n"
      << "  cp -r out/package client   # the package a player keeps; later builds update out/\n"
      << "  hearth-serve --root out/cdn --central central.json --port " << port << " &\n"
      << "  hearth run --package client --data data --dialogs ok\n";
  return 0;
}

}  // namespace hearth::client
