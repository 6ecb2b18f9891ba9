#pragma once
// A scratch directory for the running test: under the system's temporary directory, named
// after a prefix, the process and the test, so that test processes running side by side never
// share one; emptied and created before the test uses it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace scratch {

inline std::filesystem::path FreshDirectory(std::string_view prefix) {
  const auto dir = std::filesystem::temp_directory_path() /
                   (std::string(prefix) + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace scratch
