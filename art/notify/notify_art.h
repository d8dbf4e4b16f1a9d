#pragma once
// The pictures and the chime of notices, the push permission popups, the share card and the
// result popups' share button, drawn by code with the menu's painter.

#include "runtime/game.h"

namespace dd {

inline constexpr const char* kSpriteBannerBody = "Sprite_inAppNotifications_body";    ///< 320 x 100, origin left middle
inline constexpr const char* kSpriteBannerClose = "Sprite_inAppNotifications_close";  ///< 44 x 44, origin centre
inline constexpr const char* kSpriteNotification = "Sprite_Notification";             ///< the bell, origin centre
inline constexpr const char* kSpriteNotificationsOff = "Sprite_FCM_iOS_permission_denied";  ///< bell struck through, origin top left
inline constexpr const char* kSpriteShareCard = "Sprite_SharePictureImage";  ///< frame 0 card, frame 1 overlay; origin top centre
inline constexpr const char* kSoundChime = "Sound_notification_chime";

/// Width and height of the share card; the capture sits inside it with a margin of 60.
inline constexpr int kShareCardWidth = 560;
inline constexpr int kShareCardHeight = 900;

/// Registers the pictures (drawn once per process) and the chime in a game.
void register_notify_art(Game& game);

}  // namespace dd
