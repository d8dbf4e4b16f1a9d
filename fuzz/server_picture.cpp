// Fuzz entry for the picture decoder: the bytes of an uploaded picture, decoded (PNG or JPEG)
// and rendered as the 200 x 200 rendition the game downloads. A rendition that is made must
// itself decode to 200 x 200 pixels.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/server_fixture.h"
#include "server/storage/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dd::fuzz;
  const std::string bytes(as_text(data, size));
  dd::server::PictureError why;
  const auto rendition = dd::server::render_rendition(bytes, &why);
  if (!rendition) {
    if (why.why.empty()) fault("a picture was refused without a reason");
    return 0;
  }
  const auto again = dd::server::decode_picture(*rendition, &why);
  if (!again || again->width != dd::server::kRenditionSize || again->height != dd::server::kRenditionSize)
    fault("the rendition of an accepted picture does not decode to its size");
  return 0;
}
