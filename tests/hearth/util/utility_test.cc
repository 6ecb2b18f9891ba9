/*
 * Checks number formatting with a fixed count of decimals, the size and speed texts shown to
 * users, and reading a whole file under a size limit. The first two are table-driven, with
 * expected texts that pin down rounding and unit choice. The file test works in a temporary
 * directory that it removes at the end.
 */
#include "hearth/util/utility.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "hearth/util/fixed_format.h"

namespace hearth {
namespace {

// Rounding looks at the exact binary value of the double, not its short decimal spelling. 9.995 is
// stored slightly below the tie and gives "9.99", while 0.125 is exact and rounds away from zero
// to "0.13".
TEST(FormatFixed, RoundsTheExactExpansionHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.13"},  // an exact tie, which "%.2f" would round to even
      {0.375, 2, "0.38"},
      {-0.125, 2, "-0.13"},
      {2.5, 0, "3"},
      {0.5, 0, "1"},
      {1.005, 2, "1.00"},  // just below the tie in binary
      {0.15, 1, "0.1"},
      {0.05, 1, "0.1"},  // just above the tie in binary
      {9.995, 2, "9.99"},
      {9.9951, 2, "10.00"},
      {0.999, 2, "1.00"},
      {123.456, 0, "123"},
      {0, 2, "0.00"},
      {1e-300, 2, "0.00"},
      {4.9e-324, 3, "0.000"},
      {1e20, 2, "100000000000000000000.00"},
      {0.1, 20, "0.10000000000000000555"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
      {-INFINITY, 2, "-Infinity"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value << " f" << c.decimals;
}

TEST(Utility, DisplayFigures) {
  // Kilobyte figures drop the fraction, so 2047 / 1024 shows as 1.00KB. Megabyte figures keep it:
  // 1179648 / 1048576 = 1.125, shown as 1.13MB. Megabytes are the largest unit, hence 5120.00MB.
  struct Size {
    std::int64_t bytes;
    const char* text;
  } sizes[] = {
      {0, "0.00B"},        {512, "512.00B"},    {1023, "1023.00B"},
      {1024, "1.00KB"},    {2047, "1.00KB"},    {1048575, "1023.00KB"},
      {1048576, "1.00MB"}, {1179648, "1.13MB"}, {5368709120, "5120.00MB"},
  };
  for (const auto& c : sizes) EXPECT_EQ(Utility::GetDisplaySize(c.bytes), c.text) << c.bytes;

  // Speeds keep the fraction in kilobytes too. The unit is picked before rounding, so 1048575 is
  // still below a megabyte and shows as 1024.00KB/s.
  struct Speed {
    float bytesPerSecond;
    const char* text;
  } speeds[] = {
      {0, "0.00B/s"},     {512.5f, "512.50B/s"},    {1023.99f, "1023.99B/s"}, {1024, "1.00KB/s"},
      {1152, "1.13KB/s"}, {1048575, "1024.00KB/s"}, {1048576, "1.00MB/s"},    {3670016, "3.50MB/s"},
  };
  for (const auto& c : speeds)
    EXPECT_EQ(Utility::GetDisplaySpeed(c.bytesPerSecond), c.text) << c.bytesPerSecond;

  // Exactly 1 / 1048576, a power of two, so comparing for equality is sound.
  EXPECT_EQ(Utility::BYTES_2_MB, 9.5367431640625e-07);
}

TEST(Utility, GetFileBinaryReadsWholeFilesUpToTheLimit) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes that run at the same time apart.
  const fs::path dir =
      fs::temp_directory_path() / ("hearth_util_bin_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "data.bin";
  {
    // The enclosing block closes the stream, so the bytes are on disk before they are read back.
    std::ofstream out(file, std::ios::binary);
    out.write("\x00\x01\x02\xff", 4);
  }
  // The limit is inclusive: four bytes pass with a limit of 4 and fail with 3.
  auto bytes = Utility::GetFileBinary(file.string(), 4);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 1, 2, 255}));
  EXPECT_FALSE(Utility::GetFileBinary(file.string(), 3)) << "over the limit";
  EXPECT_FALSE(Utility::GetFileBinary((dir / "missing").string(), 100));
  EXPECT_FALSE(Utility::GetFileBinary(dir.string(), 1 << 30)) << "a directory is no file";

  const fs::path empty = dir / "empty";
  std::ofstream(empty).close();
  auto none = Utility::GetFileBinary(empty.string(), 0);
  // An empty file is a success holding no bytes, which differs from the empty optional of a failed
  // read.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace hearth
