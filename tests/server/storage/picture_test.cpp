// The picture decoder on files a stranger could upload: good pictures decode to their pixels,
// damaged or oversized ones are refused with a reason, none crashes.

#include <gtest/gtest.h>
#include <zlib.h>

#include <time.h>

#include <filesystem>
#include <string>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "fuzz/kept_inputs.h"
#include "server/storage/picture.h"
#include "tests/support/hostile_pictures.h"
#include "tests/support/paths.h"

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

// Every colour type, depth and interlacing of the kept PNG seeds (in the corpus's seed archive)
// decodes to the pixels another decoder (stb_image) reads from them.
TEST(PictureDecoder, EveryKindOfPngDecodesToThePixelsAnotherDecoderReads) {
  int seen = 0;
  for (const auto& input : fuzz::read_kept_inputs(test::source_path("fuzz/corpus/server_picture"))) {
    const std::string name = input.name.substr(input.name.find_last_of(":/") + 1);
    if (name.rfind("seed_", 0) != 0 || std::filesystem::path(name).extension() != ".png") continue;
    ++seen;
    const std::string& file = input.bytes;
    PictureError why;
    auto picture = decode_picture(file, &why);
    ASSERT_TRUE(picture) << name << ": " << why.why;
    int w = 0, h = 0, n = 0;
    stbi_uc* expected = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()), &w, &h, &n, 4);
    ASSERT_TRUE(expected) << name;
    EXPECT_EQ(picture->width, w) << name;
    EXPECT_EQ(picture->height, h) << name;
    EXPECT_EQ(std::vector<std::uint8_t>(expected, expected + static_cast<std::size_t>(w) * h * 4), picture->rgba) << name;
    stbi_image_free(expected);
  }
  EXPECT_GE(seen, 5) << "the seeds moved";
}

// CPU time of this thread, which the decode runs on: other work on a busy machine does not count.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each costs a decoder without limits seconds to minutes of CPU (the JPEG about two minutes,
// the PNG about ten seconds); here each is refused as too much work well within the CPU budget
// of a decode (2 s), by the limit meant for it.
TEST(PictureLimits, HostilePicturesAreRefusedFastAsTooMuchWork) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"a 4 MB progressive 4096 x 4096 JPEG repeating its last scan", test::repeated_scan_jpeg(4096, 4'000'000),
       "more scans"},
      {"a 10 x 10 PNG with 4 MB of image data", test::endless_data_png(10, 4'000'000), "more compressed data"},
  };
  for (const auto& c : cases) {
    ASSERT_GT(c.bytes.size(), 3'900'000u) << c.what;
    PictureError why;
    const double t0 = cpu_seconds();
    EXPECT_FALSE(render_rendition(c.bytes, &why)) << c.what;
    EXPECT_LT(cpu_seconds() - t0, 1.5) << c.what;
    EXPECT_TRUE(why.over_limit) << c.what;
    EXPECT_NE(why.why.find(c.reason), std::string::npos) << c.what << ": " << why.why;
  }
}

TEST(PictureLimits, AJpegCutShortIsRefusedLikeAPngCutShort) {
  const std::string png = test::varied_png(256);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"a baseline JPEG cut at 60 %", test::cut_jpeg(256, false, 0.6)},
      {"a progressive JPEG cut at 60 %", test::cut_jpeg(256, true, 0.6)},
      {"a PNG cut at 60 %", png.substr(0, png.size() * 6 / 10)},
      {"a PNG without its end chunk", png.substr(0, png.size() - 12)},
  };
  for (const auto& c : cases) {
    PictureError why;
    EXPECT_FALSE(decode_picture(c.bytes, &why)) << c.what;
    EXPECT_EQ(why.why, "the picture cannot be decoded") << c.what;
    EXPECT_FALSE(why.over_limit) << c.what;
  }
  PictureError why;
  EXPECT_TRUE(decode_picture(test::cut_jpeg(256, true, 1.0), &why)) << "the whole JPEG decodes: " << why.why;
  EXPECT_TRUE(decode_picture(png, &why)) << "the whole PNG decodes: " << why.why;
}

// The budget is what stops a hostile file no other limit sees; with none left, pictures that
// decode well are stopped too, whatever their kind. The largest JPEGs a player may send, and
// a large PNG, decode within it.
TEST(PictureLimits, TheCpuBudgetStopsADecodeThatRunsOver) {
  const std::string pictures[] = {test::varied_png(1024), test::cut_jpeg(4096, false, 1.0),
                                  test::cut_jpeg(4096, true, 1.0)};
  for (const auto& bytes : pictures) {
    PictureError why;
    ASSERT_TRUE(decode_picture(bytes, &why)) << why.why;
    DecodeLimits none;
    none.cpu_seconds = 0;
    EXPECT_FALSE(decode_picture(bytes, &why, none));
    EXPECT_EQ(why.why, "the picture takes too long to decode");
    EXPECT_TRUE(why.over_limit);
  }
}

TEST(PictureLimits, AProgressiveJpegMayHaveItsScansUpToTheLimit) {
  const std::string bytes = test::repeated_scan_jpeg(64, 2000);
  PictureError why;
  DecodeLimits limits;
  limits.max_scans = 1000;
  EXPECT_TRUE(decode_picture(bytes, &why, limits)) << why.why;
  limits.max_scans = 20;
  EXPECT_FALSE(decode_picture(bytes, &why, limits));
  EXPECT_TRUE(why.over_limit);
}

}  // namespace
}  // namespace dd::server
