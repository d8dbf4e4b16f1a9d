// The query string of a read: ordering, bounds, limits, shallow, print and format, against a
// small indexed tree (the shipped rules index nothing, so the admin secret reads).

#include <cstdint>
#include <string>

#include "fuzz/service.h"

namespace {

dd::server::fuzz::Service& service() {
  static dd::server::fuzz::Service* s = [] {
    auto* created = new dd::server::fuzz::Service();
    created->db->apply({{{"q"}, nlohmann::json::parse(R"({"a":{"n":3,"s":"x"},"b":{"n":"t"},"10":true,"2":[1,2],"c":null})")}},
                       nullptr);
    return created;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string query(reinterpret_cast<const char*>(data), size);
  service().answer("GET", "/db/q.json?auth=fuzz-admin&" + query, "");
  return 0;
}
