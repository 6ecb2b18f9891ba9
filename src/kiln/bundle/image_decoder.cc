// PNG and JPEG into RGBA. libjpeg reports errors by longjmp, so its decoding runs in a frame
// that owns no C++ objects and hands its result out through plain pointers.

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
#include <cstdio>  // jpeglib.h needs size_t and FILE declared first
#include <jpeglib.h>
// clang-format on

#include "kiln/bundle/asset_decoders.h"

namespace kiln {
namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];  // why the picture was refused
};

void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  err->mgr.format_message(info, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg prints its warnings on stderr by default; a damaged picture that still decodes is
// the caller's to judge, not the terminal's.
void IgnoreJpegMessage(j_common_ptr) {}

// Answers a malloc'ed RGBA buffer, or null with the reason in `err.message`. Owns nothing
// across setjmp but C structures.
unsigned char* DecodeJpegRaw(const unsigned char* data, unsigned long size, int* width, int* height,
                             JpegError& err) {
  jpeg_decompress_struct info;
  unsigned char* volatile out = nullptr;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = IgnoreJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(out);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (info.output_width == 0 || info.output_height == 0 || info.output_width > 16384 ||
      info.output_height > 16384) {
    std::snprintf(err.message, sizeof err.message, "%u x %u pixels (1 to 16384 a side)",
                  info.output_width, info.output_height);
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  size_t stride = size_t{info.output_width} * 4;
  out = static_cast<unsigned char*>(std::malloc(stride * info.output_height));
  if (!out) {
    std::snprintf(err.message, sizeof err.message, "out of memory");
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  jpeg_destroy_decompress(&info);
  return out;
}

}  // namespace

std::shared_ptr<Texture2D> DecodeImage(const std::string& name, std::span<const std::uint8_t> bytes,
                                       std::string& error) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPng, 4) == 0) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
      error = std::string("texture: bad PNG: ") + image.message;
      return nullptr;
    }
    if (image.width > 16384 || image.height > 16384) {
      png_image_free(&image);
      error = "texture: PNG larger than 16384 pixels";
      return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
      error = std::string("texture: bad PNG: ") + image.message;
      png_image_free(&image);
      return nullptr;
    }
    return std::make_shared<Texture2D>(name, static_cast<int>(image.width),
                                       static_cast<int>(image.height), std::move(rgba));
  }
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    int w = 0, h = 0;
    JpegError err;
    unsigned char* raw = DecodeJpegRaw(bytes.data(), bytes.size(), &w, &h, err);
    if (!raw) {
      error = std::string("texture: bad JPEG: ") + err.message;
      return nullptr;
    }
    std::vector<std::uint8_t> rgba(raw, raw + size_t(w) * size_t(h) * 4);
    std::free(raw);
    return std::make_shared<Texture2D>(name, w, h, std::move(rgba));
  }
  error = "texture: neither PNG nor JPEG";
  return nullptr;
}

}  // namespace kiln
