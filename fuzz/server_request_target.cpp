// Fuzz entry for the request path, query and header readers: the request target as a client
// sends it (percent escapes, the /db/ path and its .json end, keys, print, shallow, format,
// orderBy and the filters, timeout, callback, the method override, storage object names,
// function names) with one header line (ETag and if-match, if-none-match, Accept, the
// Authorization forms) answered by the database, function and storage routes. The first byte
// picks the caller and the method; then the target, a newline, the header, a newline and the
// body. A write that went through is undone, so every input meets the same tree.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/server_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dd::fuzz;
  if (size < 1) return 0;
  static const char* const kMethods[] = {"GET", "GET", "HEAD", "DELETE", "PUT", "PATCH", "POST"};
  const Caller who = caller_from(data[0]);
  const std::string method = kMethods[(data[0] / kCallerCount) % 7];
  const auto [target, rest] = split_first_line(as_text(data + 1, size - 1));
  const auto [header, body] = split_first_line(rest);
  FuzzServer& server = FuzzServer::instance();
  const auto res = server.send(method, std::string(target), std::string(body), who, std::string(header));
  if (res.status < 300 && method != "GET" && method != "HEAD") server.reset();
  return 0;
}
