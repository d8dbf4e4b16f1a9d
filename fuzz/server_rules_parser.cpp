// Fuzz entry for the rules parser: a whole rules document (comments allowed, as in a rules
// file), and when it parses, its expressions run against the game's tree: reads of a few
// paths and a move written by a player, by a stranger and by nobody.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/server_fixture.h"
#include "server/rules/rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dd::fuzz;
  using dd::server::Path;
  using nlohmann::json;
  std::string error;
  const auto rules = dd::server::Rules::parse(std::string(as_text(data, size)), &error);
  if (!rules) {
    if (error.empty()) fault("a rules document was refused without a reason");
    return 0;
  }
  FuzzServer& server = FuzzServer::instance();
  const json& tree = server.starting_tree();
  static const std::vector<Path> kReads = {
      {}, {"Users", "u1"}, {"Private", "u1", "FCM"}, {"Matchmaking", "Games", "u1u2"}, {"Matchmaking", "Codes", "ABCD"}};
  static const std::vector<dd::server::Write> kMove = {
      {{"Matchmaking", "Games", "u1u2", "match", "lastMove"}, json{{"row", 3}, {"player", "u1"}}},
      {{"Matchmaking", "Games", "u1u2", "match", "playerTurn"}, "u2"},
      {{"Users", "u1", "name"}, "Ana Lena"},
      {{"Private", "u1", "updates", "n1"}, nullptr}};
  for (Caller who : {Caller::nobody, Caller::player_one, Caller::stranger}) {
    const json auth = server.auth(who);
    for (const Path& path : kReads) (void)rules->can_read(path, auth, tree, server.now_ms());
    (void)rules->can_write(kMove, auth, tree, server.now_ms());
    (void)rules->has_index({"Users"}, "ranking");
  }
  return 0;
}
