// A whole request to the database and the functions: "METHOD TARGET\nHEADER\nBODY".

#include <cstdint>
#include <string>

#include "fuzz/service.h"
#include "server/functions/functions.h"

namespace {

// Cuts the input into method, target, header and body and has one server, built on first use with
// the function routes added and kept for the whole process, answer it.
dd::server::fuzz::Service& service() {
  static dd::server::fuzz::Service* s = [] {
    auto* created = new dd::server::fuzz::Service();
    dd::server::register_function_routes(created->router, created->ctx);
    return created;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t line = input.find('\n');
  std::string first = input.substr(0, line);
  // The explicit empty text matters: npos + 1 wraps to 0, so substr would hand the whole first
  // line back as header and body.
  std::string rest = line == std::string::npos ? "" : input.substr(line + 1);
  std::size_t line2 = rest.find('\n');
  std::string header = rest.substr(0, line2);
  std::string body = line2 == std::string::npos ? "" : rest.substr(line2 + 1);
  std::size_t space = first.find(' ');
  if (space == std::string::npos) return 0;
  service().answer(first.substr(0, space), first.substr(space + 1), body, header);
  return 0;
}
