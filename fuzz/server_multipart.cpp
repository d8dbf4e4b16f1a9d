// Fuzz entry for the multipart reader of picture uploads: the first line is the Content-Type
// header value (where the boundary comes from), the rest the upload body. What the reader
// accepts must read back the same when written again as the client libraries write it.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/server_fixture.h"
#include "server/storage/multipart.h"
#include "server/storage/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dd::fuzz;
  const auto [type, body] = split_first_line(as_text(data, size));
  const std::string boundary = dd::server::header_param(std::string(type), "boundary");
  nlohmann::json metadata;
  std::string bytes;
  if (!dd::server::read_multipart(std::string(body), boundary, &metadata, &bytes)) return 0;
  if (!metadata.is_object()) fault("the multipart reader accepted metadata that is not an object");
  (void)dd::server::picture_type(bytes);

  // Written again with the same boundary, the parts read back unchanged (unless the boundary
  // itself occurs in them, which a real client avoids by choosing another).
  const std::string meta_text = metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (meta_text.find(boundary) != std::string::npos || bytes.find(boundary) != std::string::npos) return 0;
  const std::string again = "--" + boundary + "\r\nContent-Type: application/json; charset=utf-8\r\n\r\n" + meta_text +
                            "\r\n--" + boundary + "\r\nContent-Type: image/png\r\n\r\n" + bytes + "\r\n--" + boundary + "--";
  nlohmann::json metadata_again;
  std::string bytes_again;
  if (!dd::server::read_multipart(again, boundary, &metadata_again, &bytes_again))
    fault("a well-formed multipart body made from accepted parts is refused");
  if (bytes_again != bytes) fault("the picture part does not read back unchanged");
  return 0;
}
