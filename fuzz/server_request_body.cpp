// Fuzz entry for the body readers: a JSON body as the database takes it in a PUT, PATCH or
// POST (the nesting check before anything is built, keys, server values, priorities, PATCH
// paths, the rules' validation and the referee of match writes) on one of a few paths of the
// game; a set must read back as it answered. The first byte picks the caller, the second the
// method and the path; the rest is the body. A write that went through is undone, so every
// input meets the same tree.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/server_fixture.h"

namespace {

const char* const kMethods[] = {"PUT", "PATCH", "POST"};
const char* const kPaths[] = {
    "/db/.json",
    "/db/Fuzz.json",
    "/db/Users/u1.json",
    "/db/Users/u1/name.json",
    "/db/Private/u1/FCM.json",
    "/db/Matchmaking/Games/u1u2.json",
    "/db/Matchmaking/Games/u1u2/match.json",
    "/db/Matchmaking/Games/u1u3.json",
    "/db/Matchmaking/Games/open/P2.json",
    "/db/Matchmaking/Codes.json",
    "/db/Matchmaking/visiblePlayers/u1.json",
    "/db/Matchmaking/Games/u1u2/interaction/chat/P1.json",
};
constexpr std::size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dd::fuzz;
  if (size < 2) return 0;
  const Caller who = caller_from(data[0]);
  const char* method = kMethods[data[1] % 3];
  const char* path = kPaths[(data[1] / 3) % kPathCount];
  FuzzServer& server = FuzzServer::instance();
  const auto res = server.send(method, path, std::string(as_text(data + 2, size - 2)), who);
  if (res.status >= 300) return 0;
  // What a set answers is what it stored: a read straight after it gives the same value.
  if (std::string(method) == "PUT") {
    const auto read = server.send("GET", path, "", Caller::admin);
    if (nlohmann::json::parse(read.body, nullptr, false) != nlohmann::json::parse(res.body, nullptr, false))
      fault(std::string("PUT ") + path + " answered " + res.body.substr(0, 200) + " but a read gives " + read.body.substr(0, 200));
  }
  server.reset();
  return 0;
}
