#pragma once
// Internal to the backend: the game that a free function of the backend acts on.

namespace dd {

class Game;

/// The game of a free function: the current one (a programmer mistake when there is none).
Game& backend_game();

}  // namespace dd
