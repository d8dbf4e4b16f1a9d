// The picture decoder on files a stranger could upload: good pictures decode to their pixels,
// damaged or oversized ones are refused with a reason, none crashes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include <stb/stb_image_write.h>

#include "server/storage/picture.h"

namespace dd::server {
namespace {

std::string encode(int w, int h, bool jpeg) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 200, pixels[i + 1] = 10, pixels[i + 2] = 30;
  std::string out;
  auto append = [](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), n); };
  if (jpeg) stbi_write_jpg_to_func(append, &out, w, h, 3, pixels.data(), 95);
  else stbi_write_png_to_func(append, &out, w, h, 3, pixels.data(), w * 3);
  return out;
}

// A PNG whose header claims another size, with a correct checksum so that only the size is wrong.
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
  std::string png = encode(2, 2, false);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  // IHDR: length at 8, type at 12, data 16..28, CRC over type and data at 29.
  put(29, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17)));
  return png;
}

TEST(PictureDecoder, DecodesPngAndJpegToTheirPixels) {
  for (bool jpeg : {false, true}) {
    PictureError why;
    auto picture = decode_picture(encode(30, 20, jpeg), &why);
    ASSERT_TRUE(picture) << why.why;
    EXPECT_EQ(picture->width, 30);
    EXPECT_EQ(picture->height, 20);
    ASSERT_EQ(picture->rgba.size(), 30u * 20u * 4u);
    EXPECT_NEAR(picture->rgba[0], 200, jpeg ? 8 : 0);
    EXPECT_EQ(picture->rgba[3], 255);
    auto small = render_rendition(encode(30, 20, jpeg), &why);
    ASSERT_TRUE(small) << why.why;
    auto back = decode_picture(*small, &why);
    ASSERT_TRUE(back) << why.why;
    EXPECT_EQ(back->width, kRenditionSize);
    EXPECT_EQ(back->height, kRenditionSize);
  }
}

TEST(PictureDecoder, RefusesDamagedAndOversizedFilesWithAReason) {
  const std::string png = encode(16, 16, false), jpeg = encode(16, 16, true);
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"nothing", "", "neither PNG nor JPEG"},
      {"a GIF", "GIF89a....", "neither PNG nor JPEG"},
      {"a PNG cut in its header", png.substr(0, 20), "cannot be read"},
      {"a PNG cut in its pixels", png.substr(0, png.size() - 20), "cannot be decoded"},
      {"a PNG claiming 100000 x 100000 pixels", png_claiming(100000, 100000), "larger than 4096"},
      {"a PNG claiming 0 x 5 pixels", png_claiming(0, 5), "cannot be read"},
      {"a JPEG cut after its header", jpeg.substr(0, 40), "cannot be"},
      {"a JPEG of its magic bytes only", std::string("\xFF\xD8\xFF", 3), "cannot be"},
      {"a JPEG with garbage after the magic", std::string("\xFF\xD8\xFF") + std::string(500, '\x41'), "cannot be"},
  };
  for (const auto& c : cases) {
    PictureError why;
    EXPECT_FALSE(decode_picture(c.bytes, &why)) << c.what;
    EXPECT_NE(why.why.find(c.reason), std::string::npos) << c.what << ": " << why.why;
  }
}

}  // namespace
}  // namespace dd::server
