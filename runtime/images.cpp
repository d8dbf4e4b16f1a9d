// Picture files: decoding (stb_image) and PNG writing (stb_image_write), kept private to this
// file so no other library's copy of stb can clash with ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
// Pictures arrive from other players' addresses: refuse absurd sizes before decoding them.
#define STBI_MAX_DIMENSIONS 8192
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb_image.h>
#define STBIW_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <limits>
#include <vector>

#include "runtime/renderer.h"

namespace dd::detail {

PixelFrame decode_image(const unsigned char* data, std::size_t size) {
  PixelFrame out;
  if (!data || size == 0 || size > std::size_t(std::numeric_limits<int>::max())) return out;
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &n, 4);
  if (!px) return out;
  if (w <= 0 || h <= 0) {
    stbi_image_free(px);
    return out;
  }
  out.width = w;
  out.height = h;
  out.rgba.resize(std::size_t(w) * h);
  for (std::size_t i = 0; i < out.rgba.size(); ++i) {
    const unsigned char* p = px + i * 4;
    out.rgba[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
  }
  stbi_image_free(px);
  return out;
}

bool write_png(const std::string& path, const PixelFrame& pixels) {
  if (pixels.width <= 0 || pixels.height <= 0) return false;
  std::vector<unsigned char> bytes(pixels.rgba.size() * 4);
  for (std::size_t i = 0; i < pixels.rgba.size(); ++i) {
    const std::uint32_t v = pixels.rgba[i];
    bytes[i * 4 + 0] = (v >> 24) & 0xFF;
    bytes[i * 4 + 1] = (v >> 16) & 0xFF;
    bytes[i * 4 + 2] = (v >> 8) & 0xFF;
    bytes[i * 4 + 3] = v & 0xFF;
  }
  return stbi_write_png(path.c_str(), pixels.width, pixels.height, 4, bytes.data(), pixels.width * 4) != 0;
}

}  // namespace dd::detail
