// The code alphabet and the scripts both sides of a code match share.
#include "backend/backend.h"
#include "match/core/match_core.h"
#include "online/layout/layout.h"
#include "online/matchmaking/matchmaking.h"
#include "online/match/match_context.h"

namespace dd {
char code_character(int draw) {
  // One character per draw 0..35; 6, Q, P and D stand twice, so they are twice as likely.
  static constexpr std::string_view table = "123466789QQWERTYUIPPADDFGHJKLZXCVBNM";
  static_assert(table.size() == 36);
  if (draw < 0 || draw >= static_cast<int>(table.size())) return '?';
  return table[static_cast<std::size_t>(draw)];
}

std::string Script_MatchMaking_doCode(Game& game, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += code_character(static_cast<int>(game.irandom(35)));
  return out;
}

std::string Script_MatchMaking_doCode(int n) {
  Game* game = current_game();
  DD_ASSERT(game != nullptr);
  return Script_MatchMaking_doCode(*game, n);
}

InstanceId Script_MatchMaking_InitValues(std::string_view match_ref, std::string_view p2) {
  Game* game = current_game();
  DD_ASSERT(game != nullptr);
  const std::string me = signed_in_uid(*game);
  const nlohmann::json record = Scr_Droplane_init(me, std::string(p2), me, me);
  return Firebase_RealTime_Node_set(match_ref, record.dump());
}

void Script_MatchMaking_Success(int /*joiner*/, const std::string& key) {
  Game* game = current_game();
  DD_ASSERT(game != nullptr);
  online_match_choice(*game).context = key;
  game->room_goto(kRoomGameOnline);
}

void Script_MatchMaking_Failed() { Firebase_UserMessage("Matchmaking Failed"); }

}  // namespace dd
