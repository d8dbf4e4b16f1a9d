// An uploaded picture: the PNG and JPEG decoders and the rendition.

#include <cstdint>
#include <string>

#include "server/storage/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  dd::server::PictureError why;
  dd::server::render_rendition(bytes, &why);
  return 0;
}
