/*
 * Decodes an Ogg Vorbis stream held in memory into interleaved float samples. The vorbisfile
 * library pulls its data through the read, seek and tell callbacks, which share one MemoryFile
 * cursor.
 */
#include <vorbis/vorbisfile.h>

#include <cstring>

#include "kiln/bundle/asset_decoders.h"

namespace kiln {
namespace {

// A view of the caller's bytes plus a read position. The position stays between 0 and
// bytes.size(), which lets ReadMem subtract without wrapping.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  size_t at = 0;
};

size_t ReadMem(void* out, size_t size, size_t count, void* source) {
  auto* f = static_cast<MemoryFile*>(source);
  size_t want = size * count;
  size_t n = std::min(want, f->bytes.size() - f->at);
  if (n == 0) return 0;  // an empty stream has no buffer to copy from
  std::memcpy(out, f->bytes.data() + f->at, n);
  f->at += n;
  return size ? n / size : 0;
}

int SeekMem(void* source, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(source);
  ogg_int64_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? ogg_int64_t(f->at)
                                          : ogg_int64_t(f->bytes.size());
  ogg_int64_t to = base + offset;
  if (to < 0 || to > ogg_int64_t(f->bytes.size())) return -1;
  f->at = size_t(to);
  return 0;
}

long TellMem(void* source) {
  return long(static_cast<MemoryFile*>(source)->at);
}

}  // namespace

std::shared_ptr<AudioClip> DecodeOggVorbis(const std::string& name,
                                           std::span<const std::uint8_t> bytes,
                                           std::string& error) {
  MemoryFile file{bytes};
  OggVorbis_File vf;
  // There is no close callback, since the bytes belong to the caller.
  ov_callbacks callbacks{ReadMem, SeekMem, nullptr, TellMem};
  if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) {
    error = "audio: not an Ogg Vorbis stream";
    return nullptr;
  }
  // The values are copied out now because info belongs to vf and must not be used after ov_clear.
  vorbis_info* info = ov_info(&vf, -1);
  int channels = info ? info->channels : 0;
  int rate = info ? int(info->rate) : 0;
  std::vector<float> samples;
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    long n = ov_read_float(&vf, &pcm, 4096, &section);
    if (n == 0) break;
    if (n < 0) {
      // An exit after a successful open has to pass through ov_clear, which frees the decoder's
      // memory.
      ov_clear(&vf);
      error = "audio: damaged Ogg Vorbis stream";
      return nullptr;
    }
    // n counts samples per channel, and pcm holds one array per channel. Two channels with n = 2
    // are stored as pcm[0][0], pcm[1][0], pcm[0][1], pcm[1][1].
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) samples.push_back(pcm[c][i]);
  }
  ov_clear(&vf);
  if (channels <= 0 || rate <= 0) {
    error = "audio: stream without channels";
    return nullptr;
  }
  return std::make_shared<AudioClip>(name, channels, rate, std::move(samples));
}

}  // namespace kiln
