#pragma once
// Rooms (screens) are defined in code: a name, a design size in room units, a background, and a
// function that places the room's instances when the room is entered.

#include <functional>
#include <string>

#include "runtime/color.h"

namespace dd {

class Game;

struct RoomDef {
  std::string name;          ///< "Room_Menu"
  std::string title = "";    ///< what a screen reader says when the room is entered ("Menu")
  int width = 720;           ///< design size, room units (portrait by default)
  int height = 1280;
  Color background = kBlack; ///< the window is cleared to this before the world is drawn
  bool clear_background = true;
  /// Places the room's instances (game.create<T>(...)); runs each time the room is entered.
  std::function<void(Game&)> setup;
};

}  // namespace dd
