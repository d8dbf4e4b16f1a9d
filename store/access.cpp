/*
 * Reads the three accessibility switches from one load of the profile and asks access_default for
 * a value that is absent, not a number or neither 0 nor 1.
 */
#include "store/access.h"

#include <string>

#include "runtime/config/settings.h"
#include "store/profile.h"

namespace dd {

int access_default(Game& game, const char* key) {
  return std::string(key) == kReducedMotionKey && game.settings().system_reduced_motion ? 1 : 0;
}

AccessSettings access_settings(Game& game) {
  const auto map = load_profile(game);
  auto read = [&](const char* key) {
    if (map) {
      const auto it = map->find(key);
      if (it != map->end() && it->is_number()) {
        const double v = it->get<double>();
        if (v == 0 || v == 1) return v == 1;
      }
    }
    // Without a profile that loads, all three keys end here.
    return access_default(game, key) == 1;
  };
  return {read(kPieceMarksKey), read(kHighContrastKey), read(kReducedMotionKey)};
}

}  // namespace dd
