#pragma once
// The names of the game screen's room and of the menu that a match is left for.

namespace dd {

inline constexpr const char* kRoomMenu = "Room_Menu";
inline constexpr const char* kRoomGame = "Room_Game";

}  // namespace dd
