#pragma once
// A runtime on a manual-clock engine (its key-value store in memory) whose script loader reads
// language files from a map, counting every read.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hearth/runtime/runtime.h"
#include "hearth/ui/localization.h"
#include "kiln/core/engine_fixture.h"

namespace hearth::test {

// Script files by name, each read recorded when asked to.
class FileTable final : public ScriptFileReader {
 public:
  explicit FileTable(const std::map<std::string, std::string>& files,
                     std::vector<std::string>* reads = nullptr)
      : files_(files), reads_(reads) {}
  std::optional<std::string> Read(const std::string& name) override {
    if (reads_) reads_->push_back(name);
    auto it = files_.find(name);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }

 private:
  const std::map<std::string, std::string>& files_;
  std::vector<std::string>* reads_;
};

class LocalizationTest : public kiln::testing::EngineTest {
 protected:
  LocalizationTest() : runtime_(engine_) {
    Localization::InstallScriptFileReader(std::make_shared<FileTable>(files, &reads));
  }

  kiln::KeyValueStore& store() { return engine_.prefs(); }

  Runtime runtime_;
  std::map<std::string, std::string> files;  // "Config.lang" → bytes
  std::vector<std::string> reads;
};

}  // namespace hearth::test
