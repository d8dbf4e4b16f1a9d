#pragma once
// The menu's profile panel alone on an empty room, with the backend's root object: where the
// panel's tests start.
#include <string>

#include "backend/backend.h"
#include "profile/panel/panel.h"
#include "runtime/files/protected_map.h"
#include "runtime/game.h"

namespace dd::test {

/// A profile whose settings are already made, so the settings popup does not open by itself.
inline ProtectedMap settled_profile(const std::string& name) {
  return ProtectedMap{{"name", name}, {"photo", "Sprite_profile_1"}, {"ranking", 1000},
                      {"age", 20},    {"chat", 1},                   {"sound", 1},
                      {"notifications", 1}};
}

/// Starts "Room_panel" (the root object and the panel) and asks for an anonymous sign-in.
inline void start_panel_room(Game& g) {
  g.add_room({.name = "Room_panel", .setup = [](Game& r) {
                r.create<Obj_Firebase>(0, 0);
                place_profile_panel(r);
              }});
  g.start("Room_panel");
  Firebase_Auth_signInAnonymously();
}

}  // namespace dd::test
