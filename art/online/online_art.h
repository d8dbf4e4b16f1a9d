#pragma once
// The pictures of the online match screen (presence bar, notification bell) and of the
// vs-friends section (title, copy and share buttons, share icon, enter-code button), drawn by
// code with the shared painter.

namespace dd {

class Game;

/// Registers the pictures once per game (later calls do nothing).
void register_online_art(Game& game);

}  // namespace dd
