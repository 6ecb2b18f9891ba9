#pragma once
// Golden-image checks: a rendered frame is compared with a committed reference PNG, pixel by
// pixel within a tolerance (the software rasterizer is deterministic, but fonts and drivers
// may shift an edge by a level or two). With HEARTH_UPDATE_GOLDEN=1 in the environment the
// reference is written instead, to be looked at and committed. On a mismatch the frame is
// written beside the test's binary as NAME.actual.png.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kiln/bundle/asset_decoders.h"
#include "kiln/bundle/assets.h"
#include "kiln/render/png_writer.h"
#include "kiln/render/renderer.h"

namespace golden {

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // 0xRRGGBBAA at (x, y), y from the top.
  std::uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 4;
    return (std::uint32_t{rgba[i]} << 24) | (std::uint32_t{rgba[i + 1]} << 16) |
           (std::uint32_t{rgba[i + 2]} << 8) | rgba[i + 3];
  }
};

inline Frame Read(kiln::Renderer& renderer) {
  Frame f;
  EXPECT_TRUE(renderer.ReadScreen(f.rgba, f.width, f.height));
  return f;
}

// Channels may differ by `tolerance` levels; at most `outliers` pixels may differ more.
inline void ExpectMatches(const Frame& frame, const std::filesystem::path& reference,
                          int tolerance = 8, int outliers = 0) {
  std::string error;
  if (const char* update = std::getenv("HEARTH_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_TRUE(kiln::WritePng(reference.string(), frame.width, frame.height, frame.rgba, error))
        << error;
    return;
  }
  std::ifstream in(reference, std::ios::binary);
  ASSERT_TRUE(in) << "no reference " << reference << " (HEARTH_UPDATE_GOLDEN=1 writes it)";
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto expected = kiln::DecodeImage("reference", bytes, error);
  ASSERT_TRUE(expected) << error;
  ASSERT_EQ(expected->width(), frame.width);
  ASSERT_EQ(expected->height(), frame.height);
  int bad = 0, worst = 0;
  for (size_t i = 0; i < frame.rgba.size(); i += 4) {
    int d = 0;
    for (size_t c = 0; c < 4; ++c)
      d = std::max(d, std::abs(int(frame.rgba[i + c]) - int(expected->rgba()[i + c])));
    worst = std::max(worst, d);
    if (d > tolerance) ++bad;
  }
  if (bad > outliers) {
    const auto actual =
        std::filesystem::path(reference.filename()).replace_extension(".actual.png");
    (void)kiln::WritePng(actual.string(), frame.width, frame.height, frame.rgba, error);
    ADD_FAILURE() << bad << " pixels differ from " << reference << " by more than " << tolerance
                  << " (worst " << worst << "); the frame is in " << actual;
  }
}

}  // namespace golden
