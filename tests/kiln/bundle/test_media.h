#pragma once
// Small pictures and sounds made in the test, so fixtures show exactly what they hold.

#include <cstdint>
#include <vector>

namespace kiln::testing {

// A w × h PNG whose pixel (x, y) is RGBA (x, y, 7, 255).
std::vector<std::uint8_t> MakePng(int w, int h);
// A w × h JPEG of one flat colour.
std::vector<std::uint8_t> MakeJpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The same picture with the size in its header (PNG's IHDR, its checksum redone, or JPEG's
// start of frame) replaced: a small file that claims a huge picture.
std::vector<std::uint8_t> ClaimSize(std::vector<std::uint8_t> picture, std::uint32_t w,
                                    std::uint32_t h);
// `frames` samples per channel of a quiet sine, Ogg Vorbis.
std::vector<std::uint8_t> MakeOgg(int channels, int rate, int frames);

inline constexpr const char* kTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace kiln::testing
