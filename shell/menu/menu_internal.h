#pragma once
// Internal to shell/menu.

namespace dd {

class Game;

/// False while the signed-in user information is "{}".
bool player_signed_in(Game& game);

}  // namespace dd
