#pragma once
// Shared fixture of the update tests: a fresh runtime per test, a temporary directory removed
// afterwards, and the log lines captured for exact comparison.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "kiln/core/log.h"

namespace hearth::test {

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() {
    log.SetStderr(false);
    sub = log.OnMessage([this](std::string_view text, std::string_view, kiln::LogType type) {
      (type == kiln::LogType::Error ? errors : infos).emplace_back(text);
    });
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() /
          ("hearth-update-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
  }
  ~UpdateTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // The root as the store expects it: ending with "/".
  std::string Root() const { return dir.string() + "/"; }

  void Write(const std::string& name, std::string_view bytes) const {
    auto p = dir / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }
  // Every file under the directory, relative, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  kiln::Log log;
  hearth::Runtime rt{log};
  kiln::Log::Subscription sub;
  std::vector<std::string> errors;
  std::vector<std::string> infos;
  std::filesystem::path dir;
};

}  // namespace hearth::test
