#pragma once
// The device user's identifier, kept apart from the screen's header so that the backend
// client's header is included in one place only.

#include <string>

namespace dd {

class Game;

/// The signed-in uid, or "" while nobody is signed in (a match on the device never leaves it,
/// so the empty text names its user until then).
std::string device_user_uid(Game& game);

}  // namespace dd
