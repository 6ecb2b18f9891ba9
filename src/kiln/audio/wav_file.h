#pragma once
// 16-bit PCM WAV files: a writer that takes samples as the mixer renders them and fixes the
// header's sizes when it closes (so a run cut short still leaves a readable file up to the
// last block written), and a reader for tools and tests. Not thread-safe.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiln {

class WavWriter {
 public:
  // Null with `error` set when the file cannot be created.
  static std::unique_ptr<WavWriter> Create(const std::string& path, int channels, int sampleRate,
                                           std::string& error);
  ~WavWriter();  // closes
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Interleaved samples, a whole number of frames.
  void Write(std::span<const std::int16_t> samples);
  // Writes the final sizes and closes; false when a write failed on the way.
  bool Close();
  std::int64_t framesWritten() const { return frames_; }

 private:
  WavWriter(std::FILE* file, int channels, int sampleRate)
      : file_(file), channels_(channels), sampleRate_(sampleRate) {}
  void WriteHeader();

  std::FILE* file_;
  int channels_, sampleRate_;
  std::int64_t frames_ = 0;
  bool failed_ = false;
};

struct WavData {
  int channels = 0;
  int sampleRate = 0;
  std::vector<std::int16_t> samples;  // interleaved
  std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
  double seconds() const { return sampleRate ? double(frames()) / sampleRate : 0; }
};

// Reads a 16-bit PCM WAV file; nullopt with `error` set otherwise.
std::optional<WavData> ReadWav(const std::string& path, std::string& error);

}  // namespace kiln
