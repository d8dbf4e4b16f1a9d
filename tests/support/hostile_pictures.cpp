#include "tests/support/hostile_pictures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace dd::test {
namespace {

std::string encode_jpeg(int side, bool progressive, bool flat) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = info.image_height = static_cast<JDIMENSION>(side);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(side) * 3);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < side; ++x) {
      unsigned char* p = &row[static_cast<std::size_t>(x) * 3];
      p[0] = flat ? 128 : static_cast<unsigned char>(x * 255 / side);
      p[1] = flat ? 128 : static_cast<unsigned char>(y * 255 / side);
      p[2] = flat ? 128 : static_cast<unsigned char>((x ^ y) & 0xFF);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

// Where the segment of the marker at `at` ends (after the entropy-coded data for SOS).
std::size_t segment_end(const std::string& j, std::size_t at) {
  const std::size_t length = static_cast<unsigned char>(j[at + 2]) << 8 | static_cast<unsigned char>(j[at + 3]);
  std::size_t end = at + 2 + length;
  if (static_cast<unsigned char>(j[at + 1]) != 0xDA) return end;
  // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
  while (end + 1 < j.size()) {
    if (static_cast<unsigned char>(j[end]) == 0xFF) {
      const unsigned char next = static_cast<unsigned char>(j[end + 1]);
      if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) return end;
    }
    ++end;
  }
  return end;
}

void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (24 - 8 * i));
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string png_header(int side) {
  std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
  put32(ihdr, static_cast<std::uint32_t>(side));
  put32(ihdr, static_cast<std::uint32_t>(side));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
  chunk(png, "IHDR", ihdr);
  return png;
}

// Compresses `n` zeros into `z`, ending on a byte boundary with the stream still open.
void deflate_zeros(z_stream& z, std::size_t n, std::string& out) {
  static const std::vector<unsigned char> zeros(1 << 16, 0);
  std::vector<unsigned char> buffer(1 << 16);
  while (n > 0) {
    const std::size_t take = std::min(n, zeros.size());
    n -= take;
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, n == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
}

}  // namespace

std::string repeated_scan_jpeg(int side, std::size_t bytes) {
  const std::string base = encode_jpeg(side, true, true);
  // The last scan (the luminance's final refinement) is tiny for a flat picture: its blocks
  // are all one run of ends of block.
  std::size_t at = 2, last_scan = 0, last_scan_end = 0;
  while (at + 4 <= base.size() && static_cast<unsigned char>(base[at]) == 0xFF &&
         static_cast<unsigned char>(base[at + 1]) != 0xD9) {
    const std::size_t end = segment_end(base, at);
    if (static_cast<unsigned char>(base[at + 1]) == 0xDA) last_scan = at, last_scan_end = end;
    at = end;
  }
  if (last_scan == 0) throw std::runtime_error("the encoder wrote no scan");
  const std::string scan = base.substr(last_scan, last_scan_end - last_scan);
  std::string out = base.substr(0, last_scan_end);
  while (out.size() + scan.size() + 2 <= bytes) out += scan;
  return out + "\xFF\xD9";
}

std::string endless_data_png(int side, std::size_t compressed_bytes) {
  const std::size_t rows = static_cast<std::size_t>(side) * (1 + 3 * static_cast<std::size_t>(side));
  constexpr std::size_t kSegment = 1 << 20;  // zeros per repeated piece of the stream
  z_stream z{};
  deflateInit(&z, 9);
  std::string stream, piece;
  deflate_zeros(z, rows + kSegment, stream);
  // After a flush every piece of zeros compresses alike: each refers back only to zeros. The
  // stream is repeated by copying the piece, far faster than deflating gigabytes.
  deflate_zeros(z, kSegment, piece);
  deflateEnd(&z);
  std::size_t zeros = rows + 2 * kSegment;
  stream += piece;
  while (stream.size() + piece.size() + 6 <= compressed_bytes) stream += piece, zeros += kSegment;
  stream += std::string("\x03\x00", 2);  // a last, empty block
  // Adler-32 of n zeros: the first sum stays 1, the second counts the bytes.
  put32(stream, static_cast<std::uint32_t>((zeros % 65521) << 16 | 1));
  std::string png = png_header(side);
  chunk(png, "IDAT", stream);
  chunk(png, "IEND", "");
  return png;
}

std::string cut_jpeg(int side, bool progressive, double keep) {
  const std::string whole = encode_jpeg(side, progressive, false);
  return whole.substr(0, static_cast<std::size_t>(static_cast<double>(whole.size()) * keep));
}

std::string varied_png(int side) {
  std::string raw;
  for (int y = 0; y < side; ++y) {
    raw += '\0';
    for (int x = 0; x < side; ++x) {
      raw += static_cast<char>(x * 255 / side);
      raw += static_cast<char>(y * 255 / side);
      raw += static_cast<char>((x * 7 ^ y * 13) & 0xFF);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 6);
  packed.resize(size);
  std::string png = png_header(side);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

}  // namespace dd::test
