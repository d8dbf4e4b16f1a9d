/*
 * Turns PNG or JPEG bytes into a square PNG of fixed size. The leading bytes choose the decoder,
 * and both decoders deliver packed RGBA, so cropping, scaling and encoding need no format cases.
 * Failures return nullopt with a reason in `*why`, which must not be null.
 */
#include "server/storage/picture.h"

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>

#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

namespace dd::server {
namespace {

std::optional<Picture> refuse(std::string* why, const char* reason) {
  *why = reason;
  return std::nullopt;
}

// Takes long long so that the product of two large dimensions does not overflow before the
// comparison.
bool too_large(long long w, long long h) { return w <= 0 || h <= 0 || w * h > kMaxPicturePixels; }

std::optional<Picture> decode_png(const std::string& bytes, std::string* why) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return refuse(why, "the picture cannot be read");
  if (too_large(image.width, image.height)) {
    // Leaving between begin and finish requires freeing the reader's state by hand.
    png_image_free(&image);
    return refuse(why, "the picture is larger than 4096 x 4096 pixels");
  }
  // Must precede PNG_IMAGE_SIZE, which derives the buffer size from the format: 100 x 50 pixels
  // need 20000 bytes.
  image.format = PNG_FORMAT_RGBA;
  Picture out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return refuse(why, "the picture cannot be decoded");
  }
  return out;
}

// `mgr` comes first so that the library's pointer to it can be cast back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default ends the process; this jumps back
// into decode_jpeg instead.
void jpeg_fail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpeg_quiet(j_common_ptr, int) {}

std::optional<Picture> decode_jpeg(const std::string& bytes, std::string* why) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  error.mgr.emit_message = jpeg_quiet;
  // Everything that must survive the jump back from a decoding error lives outside this frame's
  // automatic variables that change after setjmp.
  auto out = std::make_unique<Picture>();
  const char* reason = "the picture cannot be decoded";
  // Returns 0 when armed and 1 after a decoding error. It must be set before the first library
  // call that can fail.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return refuse(why, reason);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return refuse(why, "the picture cannot be read");
  }
  // The header alone gives the size, so an oversized picture is refused before its pixel buffer is
  // allocated.
  if (too_large(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return refuse(why, "the picture is larger than 4096 x 4096 pixels");
  }
  // Set after the header is read, which fills in defaults, and before decompression starts, which
  // fixes the output layout.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->rgba.resize(static_cast<std::size_t>(out->width) * out->height * 4);
  while (info.output_scanline < info.output_height) {
    // The library advances output_scanline with each row read, which moves the target row and ends
    // the loop.
    JSAMPROW row = out->rgba.data() + static_cast<std::size_t>(info.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return std::move(*out);
}

}  // namespace

const char* picture_type(const std::string& bytes) {
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) return "image/png";
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8 &&
      static_cast<unsigned char>(bytes[2]) == 0xFF)
    return "image/jpeg";
  return nullptr;
}

std::optional<Picture> decode_picture(const std::string& bytes, std::string* why) {
  const char* type = picture_type(bytes);
  if (!type) return refuse(why, "the picture is neither PNG nor JPEG");
  return std::strcmp(type, "image/png") == 0 ? decode_png(bytes, why) : decode_jpeg(bytes, why);
}

std::optional<std::string> render_rendition(const std::string& bytes, std::string* why) {
  std::optional<Picture> picture = decode_picture(bytes, why);
  if (!picture) return std::nullopt;
  const int w = picture->width, h = picture->height, side = std::min(w, h);
  // Start of the centred square. For 400 x 300, side is 300 and the offset is 50 pixels, or 200
  // bytes. The full row stride of 1600 bytes passed below skips the cropped margins.
  const std::uint8_t* square = picture->rgba.data() + (static_cast<std::size_t>((h - side) / 2) * w + (w - side) / 2) * 4;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kRenditionSize) * kRenditionSize * 4);
  if (!stbir_resize_uint8(square, side, side, w * 4, out.data(), kRenditionSize, kRenditionSize, 0, 4)) {
    *why = "the picture cannot be scaled";
    return std::nullopt;
  }
  std::string png;
  // The encoder hands over its output through this callback, which appends each chunk to `png`.
  auto append = [](void* context, void* chunk, int n) { static_cast<std::string*>(context)->append(static_cast<char*>(chunk), n); };
  if (!stbi_write_png_to_func(append, &png, kRenditionSize, kRenditionSize, 4, out.data(), kRenditionSize * 4)) {
    *why = "the rendition cannot be written";
    return std::nullopt;
  }
  return png;
}

}  // namespace dd::server
