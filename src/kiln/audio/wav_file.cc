/*
 * Writes and reads 16-bit PCM WAV files. The writer puts down a header with a zero length on
 * creation, appends samples behind it, and on closing goes back to write the header again with the
 * real length. A failed write sets a flag that stays set until closing reports it. The reader
 * takes in the whole file, then walks its chunks until a format chunk has been followed by a data
 * chunk.
 */
#include "kiln/audio/wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace kiln {
namespace {

// Low byte first: 0x1234 is stored as 34 12. Higher bits are dropped, which Put32 relies on when
// it passes its whole value for the lower half.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}
std::uint32_t Get16(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t Get32(const std::uint8_t* p) {
  return Get16(p) | Get16(p + 2) << 16;
}

// 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data chunk header.
constexpr size_t kHeaderSize = 44;

}  // namespace

std::unique_ptr<WavWriter> WavWriter::Create(const std::string& path, int channels, int sampleRate,
                                             std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path;
    return nullptr;
  }
  std::unique_ptr<WavWriter> w(new WavWriter(file, channels, sampleRate));
  w->WriteHeader();
  return w;
}

WavWriter::~WavWriter() {
  Close();
}

// Leaves the file position at byte 44, so after the first call the samples land right behind the
// header.
void WavWriter::WriteHeader() {
  const std::uint32_t data = std::uint32_t(frames_ * channels_ * 2);
  std::uint8_t h[kHeaderSize];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, std::uint32_t(channels_));
  Put32(h + 24, std::uint32_t(sampleRate_));
  Put32(h + 28, std::uint32_t(sampleRate_ * channels_ * 2));
  Put16(h + 32, std::uint32_t(channels_ * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, kHeaderSize, file_) != kHeaderSize)
    failed_ = true;
}

void WavWriter::Write(std::span<const std::int16_t> samples) {
  if (!file_ || samples.empty()) return;
  // WAV is little-endian, as is every machine this runs on.
  if (std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), file_) != samples.size())
    failed_ = true;
  frames_ += std::int64_t(samples.size()) / channels_;
}

// A second call only repeats the result, so the destructor may follow an explicit Close.
bool WavWriter::Close() {
  if (!file_) return !failed_;
  WriteHeader();
  // Buffered samples may reach the disk only here, so a full disk can first show up now.
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  return !failed_;
}

std::optional<WavData> ReadWav(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = path + " is not a WAV file";
    return std::nullopt;
  }
  WavData wav;
  bool haveFormat = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = Get32(&bytes[at + 4]);
    const size_t body = at + 8;
    // Compared with what is left rather than by adding, so a huge size cannot wrap; the loop
    // condition keeps `body` within the file.
    if (size > bytes.size() - body) {
      error = path + ": a chunk runs past the end of the file";
      return std::nullopt;
    }
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && size >= 16) {
      if (Get16(&bytes[body]) != 1 || Get16(&bytes[body + 14]) != 16) {
        error = path + " is not 16-bit PCM";
        return std::nullopt;
      }
      wav.channels = int(Get16(&bytes[body + 2]));
      wav.sampleRate = int(Get32(&bytes[body + 4]));
      haveFormat = wav.channels > 0;
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      if (!haveFormat) break;
      // An odd last byte is dropped: a size of 5 gives 2 samples.
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), &bytes[body], wav.samples.size() * 2);
      return wav;
    }
    // Chunks start at even offsets, so a body of 5 bytes is followed by one padding byte and the
    // step is 6.
    at = body + size + (size & 1);
  }
  error = path + " has no format and data chunks";
  return std::nullopt;
}

}  // namespace kiln
