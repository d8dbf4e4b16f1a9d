#pragma once
// The player's accessibility settings, kept in myProfile.dat beside the other settings:
// "piece_marks" (each player's pieces carry a shape of their own), "high_contrast" (pieces,
// board and text in colours far apart) and "reduced_motion" (drops land at once, popups appear
// in place, the sky holds still). Each is 0 or 1; files without them read the defaults: marks
// and contrast off, reduced motion as the system asks (Settings::system_reduced_motion).

#include "runtime/game.h"

namespace dd {

inline constexpr const char* kPieceMarksKey = "piece_marks";
inline constexpr const char* kHighContrastKey = "high_contrast";
inline constexpr const char* kReducedMotionKey = "reduced_motion";

/// The three switches as read from the profile (one load of the file).
struct AccessSettings {
  bool piece_marks = false;
  bool high_contrast = false;
  bool reduced_motion = false;
};

/// The settings from myProfile.dat; the defaults when the file or a key is absent or not 0/1.
AccessSettings access_settings(Game& game);
/// The value a profile without the key stands for (reduced motion follows the system).
int access_default(Game& game, const char* key);

}  // namespace dd
