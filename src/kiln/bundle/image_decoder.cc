// PNG and JPEG into RGBA, each checked against the size limits right after its header, before
// any pixel memory is taken. libjpeg reports errors by longjmp, so its decoding runs in a frame
// that owns no C++ objects and hands its result out through plain pointers.

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

// The picture's size against the limits; false with the reason in `message` (of JMSG_LENGTH_MAX
// bytes, so it serves both formats).
bool SizeAllowed(const char* format, std::uint32_t width, std::uint32_t height,
                 const DecodeLimits& limits, char* message) {
  if (width == 0 || height == 0) {
    std::snprintf(message, JMSG_LENGTH_MAX, "bad %s: %u x %u pixels", format, width, height);
    return false;
  }
  if (width <= limits.maxPictureWidth && height <= limits.maxPictureHeight) return true;
  std::snprintf(message, JMSG_LENGTH_MAX, "%s of %u x %u pixels is over the limit of %u x %u",
                format, width, height, limits.maxPictureWidth, limits.maxPictureHeight);
  return false;
}

// Reads the header, checks its size against the limits and, when `pixels` is given, decodes
// into a malloc'ed RGBA buffer. False with the whole reason in `err.message`. Owns nothing
// across setjmp but C structures.
bool ReadJpeg(const unsigned char* data, unsigned long size, const DecodeLimits& limits,
              unsigned char** pixels, unsigned* width, unsigned* height, JpegError& err) {
  jpeg_decompress_struct info;
  unsigned char* volatile out = nullptr;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = IgnoreJpegMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(out);
    // Cut to the room the message has.
    const std::string text = std::string("bad JPEG: ") + err.message;
    std::snprintf(err.message, sizeof err.message, "%s", text.c_str());
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  // Checked before jpeg_start_decompress, which already sizes its buffers by the picture.
  if (!SizeAllowed("JPEG", info.image_width, info.image_height, limits, err.message)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  *width = info.image_width;
  *height = info.image_height;
  if (pixels == nullptr) {
    jpeg_destroy_decompress(&info);
    return true;
  }
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  size_t stride = size_t{info.output_width} * 4;
  out = static_cast<unsigned char*>(std::malloc(stride * info.output_height));
  if (!out) {
    std::snprintf(err.message, sizeof err.message, "out of memory");
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  *width = info.output_width;
  *height = info.output_height;
  jpeg_destroy_decompress(&info);
  *pixels = out;
  return true;
}

bool IsPng(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  return bytes.size() >= 4 && std::memcmp(bytes.data(), kPng, 4) == 0;
}

bool IsJpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Opens a PNG and checks its header; on success the caller owns `image` (png_image_free).
std::optional<std::string> BeginPng(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                                    png_image& image) {
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::string("texture: bad PNG: ") + image.message;
  char message[JMSG_LENGTH_MAX];
  if (!SizeAllowed("PNG", image.width, image.height, limits, message)) {
    png_image_free(&image);
    return std::string("texture: ") + message;
  }
  return std::nullopt;
}

constexpr const char* kNotAPicture = "texture: neither PNG nor JPEG";

}  // namespace

std::optional<std::string> CheckPictureHeader(std::span<const std::uint8_t> bytes,
                                              const DecodeLimits& limits) {
  if (IsPng(bytes)) {
    png_image image;
    if (auto error = BeginPng(bytes, limits, image)) return error;
    png_image_free(&image);
    return std::nullopt;
  }
  if (IsJpeg(bytes)) {
    unsigned w = 0, h = 0;
    JpegError err;
    if (!ReadJpeg(bytes.data(), bytes.size(), limits, nullptr, &w, &h, err))
      return std::string("texture: ") + err.message;
    return std::nullopt;
  }
  return std::string(kNotAPicture);
}

std::shared_ptr<Texture2D> DecodeImage(const std::string& name, std::span<const std::uint8_t> bytes,
                                       std::string& error, const DecodeLimits& limits) {
  if (IsPng(bytes)) {
    png_image image;
    if (auto e = BeginPng(bytes, limits, image)) {
      error = *e;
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
  if (IsJpeg(bytes)) {
    unsigned w = 0, h = 0;
    unsigned char* raw = nullptr;
    JpegError err;
    if (!ReadJpeg(bytes.data(), bytes.size(), limits, &raw, &w, &h, err)) {
      error = std::string("texture: ") + err.message;
      return nullptr;
    }
    std::vector<std::uint8_t> rgba(raw, raw + size_t(w) * size_t(h) * 4);
    std::free(raw);
    return std::make_shared<Texture2D>(name, static_cast<int>(w), static_cast<int>(h),
                                       std::move(rgba));
  }
  error = kNotAPicture;
  return nullptr;
}

}  // namespace kiln
