// Fuzz entry for the request path and query readers: the request target as a client sends it
// (percent escapes, the /db/ path and its .json end, keys, print, shallow, format, orderBy and
// the filters, timeout, callback) answered by the database and storage routes. The first byte
// picks the caller and the method; a write that went through is undone, so every input meets
// the same tree.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/server_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dd::fuzz;
  if (size < 1) return 0;
  static const char* const kMethods[] = {"GET", "GET", "HEAD", "DELETE", "PUT"};
  const Caller who = caller_from(data[0]);
  const char* method = kMethods[(data[0] / kCallerCount) % 5];
  const std::string target(as_text(data + 1, size - 1));
  FuzzServer& server = FuzzServer::instance();
  const auto res = server.send(method, target, std::string(method) == "PUT" ? R"({"a":1})" : "", who);
  if (res.status < 300 && (std::string(method) == "DELETE" || std::string(method) == "PUT")) server.reset();
  return 0;
}
