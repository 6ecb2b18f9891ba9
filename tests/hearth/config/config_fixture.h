/*
 * Collects log lines as strings that begin with "E " for errors and "I " for every other type, so
 * a test can compare kind and text together. Files written by a test go with the scratch directory
 * at the end.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hearth/config/env_config.h"
#include "hearth/runtime/runtime.h"
#include "scratch_dir.h"

namespace hearth {

// A fresh runtime whose log lines are collected, and a scratch directory.
class ConfigTest : public ::testing::Test {
 protected:
  ConfigTest() {
    log.SetStderr(false);
    sub = log.OnMessage([this](std::string_view text, std::string_view, kiln::LogType type) {
      lines.push_back((type == kiln::LogType::Error ? "E " : "I ") + std::string(text));
    });
    dir = scratch::FreshDirectory("hearth_config_");
  }
  ~ConfigTest() override { std::filesystem::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& content) {
    auto path = (dir / name).string();
    // Binary mode keeps carriage returns and line feeds as given, which the line-ending cases
    // need.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  kiln::Log log;
  Runtime runtime{log};
  kiln::Log::Subscription sub;
  std::vector<std::string> lines;
  std::filesystem::path dir;
};

}  // namespace hearth
