// Whether the player is signed in, kept apart from the sound and profile headers.
#include "backend/rest.h"
#include "shell/menu/menu_internal.h"

namespace dd {

bool player_signed_in(Game& game) { return Firebase_Auth_getUserInfo(game) != "{}"; }

}  // namespace dd
