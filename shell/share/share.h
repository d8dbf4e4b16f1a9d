#pragma once
// Sharing a picture of the screen: the share card captures the screen at its first draw, slides
// into view with the capture in its frame, hands the picture to the platform when tapped (the
// share sheet on phones; the player's pictures folder on a desktop, saying where) and leaves
// when the player taps elsewhere. The screenshot saver writes a numbered picture of the screen
// on every key press (for store pictures), never over an existing file.

#include <string>

#include "runtime/game.h"
#include "ui/popup/share_button.h"

namespace dd {

/// The capture file in the save folder (replaced by every capture).
inline constexpr const char* kShareCaptureFile = "ScreenshootByMorvel.png";

/// The share card, resting near the top of the room. Create it below the room (at
/// pos_y_exit) so the capture shows the screen without it.
class Obj_SharePictureImage_Parent : public Instance, public PopupCover {
 public:
  int State = 0;                 ///< 0 showing, 1 leaving
  SpriteId Sprite = kNoSprite;   ///< the capture, once taken
  double pos_y = 50;             ///< resting y (the card's top edge)
  double pos_y_exit = 0;         ///< room height + 50
  std::string localPath;         ///< the capture file
  int saveScreen = 1;            ///< 1 until the capture has been taken
  std::string additionPath;      ///< "/" + display name + "/Screen.png"
  int permission_called = 0;     ///< 1 while a storage-permission request is pending
  InstanceId opener = kNoone;    ///< the popup that stands aside while the card shows, if any

  /// True while the card shows (the popup that opened it stays aside).
  bool covering() const override { return alive() && State == 0; }

  void on_create() override;
  void on_step() override;
  void on_pressed() override;
  void on_backend_result() override;
  void on_room_start() override;
  void on_draw() override;
  void on_draw_gui() override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_SharePictureImage_Parent"; }

 protected:
  /// Android: writes the capture into the external folder and opens the share sheet.
  void share_now();
};

/// The same card, its middle resting at half the room height.
class Obj_ShareImage_V : public Obj_SharePictureImage_Parent {
 public:
  void on_create() override;
  std::string object_name() const override { return "Obj_ShareImage_V"; }
};

/// Plugs the share card into this game's result popups: their share button opens an
/// Obj_ShareImage_V over the finished screen.
void install_share_card(Game& game);

/// Saves name + count + format (ipad_0.png, ipad_1.png, ...) into the save folder on every key
/// press; a number whose file exists is skipped, so no file is ever replaced. Persistent.
class Obj_Screenshoot : public Instance {
 public:
  std::string name = "ipad_";
  int count = 0;
  std::string format = ".png";

  void on_create() override { persistent = true; }
  void on_draw() override {}
  void on_draw_gui() override;
  std::string object_name() const override { return "Obj_Screenshoot"; }
};

}  // namespace dd
