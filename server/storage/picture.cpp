#include "server/storage/picture.h"

#include <time.h>

#include <csetjmp>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

namespace dd::server {
namespace {

constexpr const char* kCannotRead = "the picture cannot be read";
constexpr const char* kCannotDecode = "the picture cannot be decoded";
constexpr const char* kTooLarge = "the picture is larger than 4096 x 4096 pixels";
constexpr const char* kTooSlow = "the picture takes too long to decode";
constexpr const char* kTooManyScans = "the picture has more scans than a JPEG needs";
constexpr const char* kTooMuchData = "the picture holds more compressed data than its pixels need";

std::optional<Picture> refuse(PictureError* error, const char* reason, bool over_limit = false) {
  error->why = reason;
  error->over_limit = over_limit;
  return std::nullopt;
}

// Takes long long so that the product of two large dimensions does not overflow before the
// comparison.
bool too_large(long long w, long long h) { return w <= 0 || h <= 0 || w * h > kMaxPicturePixels; }

// CPU time of the decoding thread: a picture that keeps the decoder busy is cut off however
// its work is hidden, and time spent waiting for a core does not count against it.
class CpuBudget {
 public:
  explicit CpuBudget(double seconds) : end_(now() + seconds) {}
  bool spent() const { return now() > end_; }

 private:
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  double end_;
};

// ---------------------------------------------------------------- PNG

struct PngRead {
  const std::string& bytes;
  CpuBudget budget;
  std::size_t at = 0;
  unsigned reads = 0;
  const char* reason = kCannotRead;  // what a jump back out of libpng reports
  bool over_limit = false;
};

void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}

void png_give(png_structp png, png_bytep out, png_size_t n) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  // Image data is asked for in pieces of a few kilobytes, each of which may inflate a
  // thousandfold (after the last row too); a file of many tiny chunks spends its time here.
  if ((n >= 1024 || ++read->reads % 64 == 0) && read->budget.spent()) {
    read->reason = kTooSlow;
    read->over_limit = true;
    png_error(png, kTooSlow);
  }
  if (n > read->bytes.size() - read->at) png_error(png, "cut short");
  std::memcpy(out, read->bytes.data() + read->at, n);
  read->at += n;
}

// The lengths of the IDAT chunks together, walking the chunk layout; a damaged layout ends the
// walk (libpng then refuses the file itself).
std::uint64_t idat_bytes(const std::string& bytes) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  std::uint64_t total = 0;
  for (std::size_t at = 8; bytes.size() - at >= 12;) {
    const std::uint64_t length = u32(at);
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) total += length;
    if (length > bytes.size() - at - 12) break;
    at += 12 + length;
  }
  return total;
}

// Everything between libpng's setjmp and its longjmp lives in `read` and `out`, never in
// automatic variables of this frame that change after the setjmp.
bool read_png(png_structp png, png_infop info, PngRead& read, Picture& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &read, png_give);
  // Only the chunks that make the pixels are read; text, colour profiles and the rest are
  // skipped over unread (a compressed text chunk could otherwise inflate to gigabytes).
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_chunk_cache_max(png, 128);
  png_set_chunk_malloc_max(png, 1u << 20);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (too_large(w, h)) {
    read.reason = kTooLarge;
    read.over_limit = true;
    return false;
  }
  // The pixels need at most this much inflated data (filter bytes and the partial bytes of
  // interlaced passes included); no encoder spends more than 9 bits on a byte of it. More
  // compressed data than that is a stream that goes on inflating after the last row.
  const std::uint64_t raw = (static_cast<std::uint64_t>(png_get_rowbytes(png, info)) + 16) * h;
  if (idat_bytes(read.bytes) > raw + raw / 4 + 4096) {
    read.reason = kTooMuchData;
    read.over_limit = true;
    return false;
  }
  read.reason = kCannotDecode;
  const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) return false;
  out.width = static_cast<int>(w);
  out.height = static_cast<int>(h);
  out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, out.rgba.data() + static_cast<std::size_t>(y) * w * 4, nullptr);
      if (y % 16 == 0 && read.budget.spent()) {
        read.reason = kTooSlow;
        read.over_limit = true;
        return false;
      }
    }
  // The file must go on to its end chunk: a PNG cut short is refused even when its rows arrived.
  png_read_end(png, nullptr);
  return true;
}

std::optional<Picture> decode_png(const std::string& bytes, PictureError* error, const DecodeLimits& limits) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return refuse(error, kCannotRead);
  }
  PngRead read{bytes, CpuBudget(limits.cpu_seconds)};
  auto out = std::make_unique<Picture>();
  const bool ok = read_png(png, info, read, *out);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return refuse(error, read.reason, read.over_limit);
  return std::move(*out);
}

// ---------------------------------------------------------------- JPEG

struct JpegState {
  jpeg_error_mgr mgr;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  CpuBudget budget;
  int max_scans;
  const char* reason = kCannotDecode;  // what a jump back out of libjpeg reports
  bool over_limit = false;
};

[[noreturn]] void jpeg_jump(JpegState* state, const char* reason, bool over_limit) {
  state->reason = reason;
  state->over_limit = over_limit;
  std::longjmp(state->jump, 1);
}

JpegState* state_of(j_common_ptr info) { return static_cast<JpegState*>(info->client_data); }

void jpeg_fail(j_common_ptr info) { std::longjmp(state_of(info)->jump, 1); }

// A file that ends early is decoded by libjpeg as grey to its last row with only a warning;
// it is refused here like a PNG cut short. Other warnings (stray bytes between markers) pass.
void jpeg_message(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpeg_jump(state_of(info), kCannotDecode, false);
}

// Called for every row of blocks of every scan: a progressive file may repeat a scan over a
// large picture tens of thousands of times, each as dear as the picture itself.
void jpeg_watch(j_common_ptr common) {
  JpegState* state = state_of(common);
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  if (info->input_scan_number > state->max_scans) jpeg_jump(state, kTooManyScans, true);
  if (state->budget.spent()) jpeg_jump(state, kTooSlow, true);
}

std::optional<Picture> decode_jpeg(const std::string& bytes, PictureError* error, const DecodeLimits& limits) {
  jpeg_decompress_struct info;
  JpegState state{{}, {}, {}, CpuBudget(limits.cpu_seconds), limits.max_scans};
  info.err = jpeg_std_error(&state.mgr);
  state.mgr.error_exit = jpeg_fail;
  state.mgr.emit_message = jpeg_message;
  state.progress.progress_monitor = jpeg_watch;
  // Everything that must survive the jump back from a decoding error lives outside this frame's
  // automatic variables that change after setjmp.
  auto out = std::make_unique<Picture>();
  if (setjmp(state.jump)) {
    jpeg_destroy_decompress(&info);
    return refuse(error, state.reason, state.over_limit);
  }
  info.client_data = &state;  // kept by jpeg_create_decompress
  jpeg_create_decompress(&info);
  info.progress = &state.progress;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return refuse(error, kCannotRead);
  }
  if (too_large(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return refuse(error, kTooLarge, true);
  }
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->rgba.resize(static_cast<std::size_t>(out->width) * out->height * 4);
  while (info.output_scanline < info.output_height) {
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

std::optional<Picture> decode_picture(const std::string& bytes, PictureError* error, const DecodeLimits& limits) {
  const char* type = picture_type(bytes);
  if (!type) return refuse(error, "the picture is neither PNG nor JPEG");
  return std::strcmp(type, "image/png") == 0 ? decode_png(bytes, error, limits) : decode_jpeg(bytes, error, limits);
}

std::optional<std::string> render_rendition(const std::string& bytes, PictureError* error, const DecodeLimits& limits) {
  std::optional<Picture> picture = decode_picture(bytes, error, limits);
  if (!picture) return std::nullopt;
  const int w = picture->width, h = picture->height, side = std::min(w, h);
  const std::uint8_t* square = picture->rgba.data() + (static_cast<std::size_t>((h - side) / 2) * w + (w - side) / 2) * 4;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kRenditionSize) * kRenditionSize * 4);
  if (!stbir_resize_uint8(square, side, side, w * 4, out.data(), kRenditionSize, kRenditionSize, 0, 4)) {
    refuse(error, "the picture cannot be scaled");
    return std::nullopt;
  }
  std::string png;
  auto append = [](void* context, void* chunk, int n) { static_cast<std::string*>(context)->append(static_cast<char*>(chunk), n); };
  if (!stbi_write_png_to_func(append, &png, kRenditionSize, kRenditionSize, 4, out.data(), kRenditionSize * 4)) {
    refuse(error, "the rendition cannot be written");
    return std::nullopt;
  }
  return png;
}

}  // namespace dd::server
