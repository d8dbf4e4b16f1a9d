#include <algorithm>
#include <cctype>

#include "runtime/game.h"
#include "shell/autoplay/autoplay.h"
#include "shell/menu/vs_friends.h"

namespace dd {

std::optional<std::string> plain_friend_code(std::string_view text) {
  // The code popup gives capitals; a friend code is made of letters and digits only.
  std::string code;
  for (char ch : text) code += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const bool plain = !code.empty() && code.size() <= 16 &&
                     std::all_of(code.begin(), code.end(), [](unsigned char ch) { return std::isalnum(ch) != 0; });
  if (!plain) return std::nullopt;
  return code;
}

void Obj_join::on_step() {
  // The first-run screens and the sign-in come first; the join waits for the menu.
  if (join_friend_code(game(), code)) {
    game().debug_log("join: searching for the code " + code);
    destroy();
  }
}

}  // namespace dd
