// A request body written by the admin (no rules in the way): the nesting check, the JSON
// reader, the normaliser (arrays, server values, keys, depth), the commit and the echo.

#include <cstdint>
#include <string>

#include "fuzz/service.h"

namespace {

dd::server::fuzz::Service& service() {
  static auto* s = new dd::server::fuzz::Service();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the method, the rest is the body.
  static const char* const kMethods[] = {"PUT", "PATCH", "POST"};
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto& s = service();
  s.answer(kMethods[data[0] % 3], "/db/b/x.json?auth=fuzz-admin", body);
  s.answer("GET", "/db/b.json?auth=fuzz-admin&print=pretty", "");
  return 0;
}
