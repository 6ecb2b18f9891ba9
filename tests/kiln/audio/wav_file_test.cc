/*
 * Writes 16-bit WAV files to the temporary directory and reads them back, then feeds the reader
 * damaged or unsupported bytes. Success is judged by format, sample order and file size, failure
 * by an empty result plus an error text. Both tests remove their file at the end.
 */
#include "kiln/audio/wav_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kiln {
namespace {

namespace fs = std::filesystem;

fs::path Scratch(const char* name) {
  // The process id keeps test processes running at the same time from sharing a file.
  return fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(::getpid()));
}

TEST(WavFile, WrittenSamplesReadBackWithTheirFormatAndSizes) {
  const fs::path path = Scratch("kiln_wav.wav");
  std::string error;
  {
    auto w = WavWriter::Create(path.string(), 2, 48000, error);
    ASSERT_TRUE(w) << error;
    const std::vector<std::int16_t> a = {1, -1, 32767, -32768};
    const std::vector<std::int16_t> b = {7, 8};
    w->Write(a);
    w->Write(b);
    // Frames are counted, not samples: 4 + 2 samples over two channels make 3 frames.
    EXPECT_EQ(w->framesWritten(), 3);
    EXPECT_TRUE(w->Close());
  }
  // A 44-byte header and 6 samples of 2 bytes.
  EXPECT_EQ(fs::file_size(path), 44u + 12u);
  auto wav = ReadWav(path.string(), error);
  ASSERT_TRUE(wav) << error;
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->sampleRate, 48000);
  EXPECT_EQ(wav->samples, (std::vector<std::int16_t>{1, -1, 32767, -32768, 7, 8}));
  EXPECT_DOUBLE_EQ(wav->seconds(), 3.0 / 48000);
  fs::remove(path);
}

TEST(WavFile, TheReaderRefusesWhatIsNotSixteenBitPcm) {
  const fs::path path = Scratch("kiln_notwav.wav");
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string float32(44, '\0');
  // The explicit length of 16 is needed because the literal holds NULs, at which a plain C string
  // would end.
  float32.replace(0, 16, "RIFF\x24\0\0\0WAVEfmt ", 16);
  float32[16] = 16;
  float32[20] = 3;  // IEEE float
  float32[22] = 1;
  float32[34] = 32;
  float32.replace(36, 4, "data");
  std::string truncated = float32;
  truncated[20] = 1;
  truncated[34] = 16;
  truncated[40] = 100;  // data claims more than the file has
  const Case cases[] = {
      {"empty", ""}, {"text", "hello, world"}, {"float", float32}, {"truncated", truncated}};
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // ReadWav opens the file.
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::string error;
    EXPECT_FALSE(ReadWav(path.string(), error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::string error;
  EXPECT_FALSE(ReadWav((path.string() + ".missing"), error));
  fs::remove(path);
}

}  // namespace
}  // namespace kiln
