// A rules document: the parser, then the evaluator on reads and writes of a small tree.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "server/rules/rules.h"

// Parses the input as rules and, if that succeeds, evaluates them on a fixed tree with paths that
// exist, such as a/b/c, and ones that don't, such as z. Text the parser refuses ends the run
// early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using nlohmann::json;
  using namespace dd::server;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto rules = Rules::parse(text, &error);
  if (!rules) return 0;
  static const json root = json::parse(R"({"a":{"b":{"c":1,"d":"x"},"e":[1,2]},"u":{"u1":{"n":"Ana"}}})");
  static const json auth = {{"uid", "u1"}, {"provider", "anonymous"}, {"token", {{"sub", "u1"}}}};
  static const Path paths[] = {{}, {"a"}, {"a", "b", "c"}, {"u", "u1"}, {"u", "u2", "n"}, {"z"}};
  for (const Path& p : paths) {
    rules->can_read(p, auth, root, 5);
    rules->can_read(p, json(), root, 5);
    rules->can_write({{p, json{{"n", "Bo"}, {"k", 2}}}}, auth, root, 5);
    // A null new value is how the Realtime Database expresses a delete, so this covers removal
    // beside the write above.
    rules->can_write({{p, json()}}, auth, root, 5);
    rules->has_index(p, "n");
  }
  return 0;
}
