/*
 * Encodes small PNG, JPEG and Ogg Vorbis files in memory with libpng, libjpeg and libvorbis, so
 * tests need no stored media. The Make functions build raw pixels or samples, run them through the
 * library and return the finished bytes in a vector. ClaimSize takes picture bytes and overwrites
 * only the header fields that state the size, with PutBig for the byte order and Crc32 to keep a
 * PNG header consistent.
 */
#include "test_media.h"

#include <png.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

// clang-format off
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first
#include <jpeglib.h>
// clang-format on

namespace kiln::testing {

std::vector<std::uint8_t> MakePng(int w, int h) {
  std::vector<std::uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // The casts keep the low eight bits, so red and green repeat every 256 pixels: x = 300 gives
      // 44.
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = 7;
      p[3] = 255;
    }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // Without a buffer the call only reports the encoded length in size, which sets the allocation
  // for the second call. A row stride of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error("png size");
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error("png write");
  out.resize(size);
  return out;
}

namespace {

// Writes the low bytes of value, highest first: 300 in two bytes is 1, 44. Higher bits are
// dropped, so 70000 in two bytes becomes 4464.
void PutBig(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = std::uint8_t(value >> (8 * (bytes - 1 - i)));
}

std::uint32_t Crc32(const std::uint8_t* data, size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

std::vector<std::uint8_t> ClaimSize(std::vector<std::uint8_t> picture, std::uint32_t w,
                                    std::uint32_t h) {
  if (picture.size() > 33 && picture[0] == 0x89) {
    // signature (8), IHDR length (4) and type (4), width, height, …, checksum at 29
    PutBig(&picture[16], w, 4);
    PutBig(&picture[20], h, 4);
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, so it
    // has to come after both size writes.
    PutBig(&picture[29], Crc32(&picture[12], 17), 4);
    return picture;
  }
  // Segments begin after the two-byte start marker. The bound keeps i + 8, the last byte written
  // below, inside the vector.
  for (size_t i = 2; i + 9 < picture.size();) {
    if (picture[i] != 0xFF) break;
    const std::uint8_t marker = picture[i + 1];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      // JPEG stores the height before the width, the reverse of PNG, in two bytes each.
      PutBig(&picture[i + 5], h, 2);
      PutBig(&picture[i + 7], w, 2);
      return picture;
    }
    // The stored length counts its own two bytes but not the marker's two: a length of 16 at i = 2
    // leads to 20.
    i += 2 + (size_t(picture[i + 2]) << 8 | picture[i + 3]);
  }
  throw std::runtime_error("no picture header to change");
}

std::vector<std::uint8_t> MakeJpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates this buffer itself; mem and size are final only after jpeg_finish_compress,
  // and the caller has to free mem.
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = JDIMENSION(w);
  info.image_height = JDIMENSION(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(size_t(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[size_t(x) * 3] = r;
    row[size_t(x) * 3 + 1] = g;
    row[size_t(x) * 3 + 2] = b;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&info);
  std::free(mem);
  return out;
}

std::vector<std::uint8_t> MakeOgg(int channels, int rate, int frames) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) throw std::runtime_error("vorbis");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  std::vector<std::uint8_t> out;
  auto emit = [&](ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comm, code;
  vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comm);
  ogg_stream_packetin(&os, &code);
  // Flushing closes the page that holds the header packets, because Vorbis audio must begin on a
  // fresh page.
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) emit(page);
  int done = 0;
  bool eos = false;
  while (!eos) {
    // With 2500 frames the passes take 1024, 1024 and 452 samples, and the next one finds n = 0
    // and ends the stream.
    int n = std::min(1024, frames - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      // Counting from done keeps the wave unbroken across chunks. All channels get the same tone,
      // about 351 Hz at a rate of 44100.
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = 0.25f * std::sin(float(done + i) * 0.05f);
      vorbis_analysis_wrote(&vd, n);
      done += n;
    } else {
      // Zero samples tells the encoder that the input is over; the last page then carries the
      // end-of-stream flag that stops the outer loop.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) {
          emit(page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  // The encoder state refers to vi, so vi is cleared last.
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace kiln::testing
