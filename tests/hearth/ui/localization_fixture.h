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

class LocalizationTest : public kiln::testing::EngineTest {
 protected:
  LocalizationTest() : runtime_(engine_) {
    Localization::SetScriptFileReader(
        [this](const std::string& name) -> std::optional<std::string> {
          reads.push_back(name);
          auto it = files.find(name);
          if (it == files.end()) return std::nullopt;
          return it->second;
        });
  }

  kiln::KeyValueStore& store() { return engine_.prefs(); }

  Runtime runtime_;
  std::map<std::string, std::string> files;  // "Config.lang" → bytes
  std::vector<std::string> reads;
};

}  // namespace hearth::test
