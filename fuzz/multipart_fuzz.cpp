// An upload body as multipart/related: "boundary\nbody".

#include <cstdint>
#include <string>

#include "server/storage/multipart.h"

// Splits the input at its first newline and gives the text before it both to the parameter lookup
// and, raw, to the multipart reader as boundary; without a newline nothing runs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t line = input.find('\n');
  if (line == std::string::npos) return 0;
  nlohmann::json metadata;
  std::string bytes;
  dd::server::header_param("multipart/related; " + input.substr(0, line), "boundary");
  dd::server::read_multipart(input.substr(line + 1), input.substr(0, line), &metadata, &bytes);
  return 0;
}
