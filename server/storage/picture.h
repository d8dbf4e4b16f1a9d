#pragma once
// Pictures uploaded by players: decoded with libpng and libjpeg-turbo (libraries hardened for
// hostile files), checked for size before their pixels are allocated, and rendered as the
// 200 x 200 PNG the game downloads. A decode is bounded in the work it may do: the scans of a
// progressive JPEG, the compressed data of a PNG and the CPU time of the decoding thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dd::server {

/// Largest picture accepted, in pixels (4096 x 4096).
inline constexpr long long kMaxPicturePixels = 4096LL * 4096LL;
/// Side of the rendition, in pixels.
inline constexpr int kRenditionSize = 200;

/// The work one decode may do.
struct DecodeLimits {
  int max_scans = 64;               ///< scans of a progressive JPEG (encoders write about ten)
  double cpu_seconds = 2.0;         ///< CPU time of the decoding thread
};

/// Why a picture was refused.
struct PictureError {
  std::string why;                  ///< "the picture cannot be decoded", ...
  bool over_limit = false;          ///< true: it asks more work than a picture may (413), not damaged (400)
};

/// Decoded pixels, 8-bit RGBA, rows top to bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

/// "image/png" or "image/jpeg" from the first bytes, or nullptr.
const char* picture_type(const std::string& bytes);
/// Decodes a PNG or JPEG file; nullopt with `*error` when it is neither, is damaged or cut
/// short, has more than kMaxPicturePixels pixels (refused before its pixels are allocated), or
/// needs more work than `limits` allow.
std::optional<Picture> decode_picture(const std::string& bytes, PictureError* error, const DecodeLimits& limits = {});
/// The picture cropped to its centre square and scaled to kRenditionSize, as PNG bytes.
std::optional<std::string> render_rendition(const std::string& bytes, PictureError* error,
                                            const DecodeLimits& limits = {});

}  // namespace dd::server
