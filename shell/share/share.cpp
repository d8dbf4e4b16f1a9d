#include "shell/share/share.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "art/notify/notify_art.h"
#include "runtime/config/settings.h"
#include "runtime/files/save_folder.h"
#include "runtime/log/log.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "ui/popup/popup.h"

namespace dd {

namespace fs = std::filesystem;

namespace {

constexpr double kMargin = 60;
constexpr double kGlide = 15;  // a fifteenth of the remaining distance every frame
constexpr int kShareCardDepth = -500;

// Writes the capture's first frame to a file outside the save folder (a folder the native
// layer handed out), replacing an older one; false when it cannot be written.
bool write_capture(Game& game, SpriteId capture, const fs::path& path) {
  // The error code keeps a failed folder creation or removal from throwing; only the result of
  // save_png decides success.
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fs::remove(path, ec);
  if (game.sprites().save_png(capture, 0, path.string())) return true;
  log_line("FILE: cannot write the shared picture " + path.string());
  return false;
}

}  // namespace

void Obj_SharePictureImage_Parent::on_create() {
  Game& g = game();
  sprite_index = g.sprites().find(kSpriteShareCard);
  // The sprite must not animate: its frame 0 is the card's back and frame 1 the border laid over
  // the picture.
  image_speed = 0;
  image_index = 0;
  pos_y_exit = g.room_height() + 50;
  localPath = (g.save_folder().root() / kShareCaptureFile).string();
  additionPath = "/" + g.settings().display_name + "/Screen.png";
}

void Obj_ShareImage_V::on_create() {
  Obj_SharePictureImage_Parent::on_create();
  // pos_y is the card's top edge, so half its height is taken off: a card 600 high in a room 1200
  // high would rest at 300.
  pos_y = game().room_height() / 2.0 - kShareCardHeight / 2.0;
}

void Obj_SharePictureImage_Parent::on_draw_gui() {
  // The flag is cleared before the attempt, so the capture is tried once only. If it fails, Sprite
  // stays kNoSprite and the card never slides in, but a tap away from it still removes it.
  if (!saveScreen) return;
  // The capture: the last frame as shown, before the card came into view.
  saveScreen = 0;
  Game& g = game();
  std::error_code ec;
  fs::remove(localPath, ec);
  if (!g.save_screenshot(localPath)) return;
  Sprite = g.sprites().add_from_file(localPath, 1, 0, 0);
}

void Obj_SharePictureImage_Parent::on_step() {
  Game& g = game();
  // The card stands still while a popup other than its opener is up.
  if (popups_open_besides(g, opener)) return;
  if (State == 0) {
    if (Sprite != kNoSprite) y += (pos_y - y) / kGlide;
    if (g.input().pointer_pressed() && std::hypot(g.mouse_x() - x, g.mouse_y() - y) > 100) State = 1;
  } else {
    y += (pos_y_exit - y) / kGlide;
    // The glide slows towards its target without quite reaching it. The target therefore lies 50
    // past the room's edge, and crossing the edge itself ends the card: in a room 1200 high it
    // heads for 1250 and goes once y passes 1200.
    if (y > g.room_height()) destroy();
  }
}

void Obj_SharePictureImage_Parent::on_pressed() {
  Game& g = game();
  if (popups_open_besides(g, opener) || Sprite == kNoSprite || State != 0) return;
  NativeLayer& native = g.native();
  switch (g.platform().name()) {
    case PlatformName::android:
      if (native.share_check_permission()) {
        share_now();
      } else {
        // Set before the request, so that the answer is recognised however soon it comes.
        permission_called = 1;
        native.share_get_permission();
      }
      break;
    case PlatformName::ios: {
      const fs::path path = native.ios_path() + additionPath;
      if (write_capture(g, Sprite, path)) native.share_image_ios(path.string());
      break;
    }
    case PlatformName::desktop:
    case PlatformName::browser:
      // Kept where the player keeps pictures; the answer says where.
      native.picture_save(localPath);
      break;
  }
  // Leaving starts whatever the platform did, and the State test above then keeps a second tap
  // from sharing again.
  State = 1;
}

void Obj_SharePictureImage_Parent::share_now() {
  Game& g = game();
  const fs::path path = g.native().android_external_path() + additionPath;
  // The share sheet opens only when the file was really written.
  if (write_capture(g, Sprite, path)) g.native().share_image_android(g.settings().display_name, path.string());
}

void Obj_SharePictureImage_Parent::on_backend_result() {
  Game& g = game();
  const nlohmann::json& native = g.native_data();
  if (!native.is_object()) return;
  const auto type = native.find("type");
  const auto event = native.find("event");
  if (type == native.end() || event == native.end()) return;
  if (*type == "ShareImage" && *event == "permission") {
    // An answer this card did not ask for is ignored, and clearing the flag makes each request
    // count once. A refusal ends the matter without a message.
    if (permission_called != 1) return;
    permission_called = 0;
    const auto success = native.find("success");
    if (success != native.end() && *success == true) share_now();
  } else if (*type == "Share" && *event == "picture") {
    const auto success = native.find("success");
    const auto path = native.find("path");
    // The key is checked first because reading a missing key from a const JSON object is
    // undefined.
    const std::string how = native.contains("how") && native["how"].is_string() ? native["how"].get<std::string>() : "";
    const std::string where = path != native.end() && path->is_string() ? path->get<std::string>() : "";
    // Only an answer with how set to "share" may lack a path, as the other messages have to name
    // the place. Success with a path and no how gives "Picture saved to"; success without either
    // counts as a failure.
    if (success == native.end() || *success != true || (how != "share" && where.empty()))
      g.platform().show_message("The picture could not be saved");
    else if (how == "download")
      g.platform().show_message("Picture downloaded as\n" + where);
    else if (how.empty())
      g.platform().show_message("Picture saved to\n" + where);
    // The share sheet shows itself: nothing more to say.
  }
}

void Obj_SharePictureImage_Parent::on_room_start() {
  if (game().room() == "Room_Menu") destroy();
}

void Obj_SharePictureImage_Parent::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  d.sprite(sprite_index, 0, x, y);
  if (Sprite == kNoSprite) return;
  Sprites& s = g.sprites();
  const double w = s.width(sprite_index) - 2 * kMargin, h = s.height(sprite_index) - 2 * kMargin;
  const double left = x - s.xorigin(sprite_index) + kMargin, top = y - s.yorigin(sprite_index) + kMargin;
  // The capture keeps its shape inside the card (a landscape window's too), centred: stretched
  // to the card, round pieces would become ovals.
  const double cw = std::max(1, s.width(Sprite)), ch = std::max(1, s.height(Sprite));
  const double k = std::min(w / cw, h / ch);
  d.sprite_ext(Sprite, 0, left + (w - cw * k) / 2, top + (h - ch * k) / 2, k, k, 0, kWhite, 1);
  d.sprite(sprite_index, 1, x, y);
}

void Obj_SharePictureImage_Parent::on_clean_up() {
  // The capture was added at run time and belongs to this card, so it is released here.
  if (Sprite != kNoSprite) game().sprites().remove(Sprite);
  Sprite = kNoSprite;
}

void install_share_card(Game& game) {
  game.registration<ShareCardHook>().open = [](Game& g, InstanceId opener) {
    // In front of the board and its pieces; it starts below the room, out of its own capture.
    auto* card = g.create<Obj_ShareImage_V>(g.room_width() / 2.0, g.room_height() + 50.0, kShareCardDepth);
    card->opener = opener;
    return card->id();
  };
}

void Obj_Screenshoot::on_draw_gui() {
  Game& g = game();
  if (!g.input().any_key_pressed()) return;
  const std::optional<fs::path> file = claim_numbered_file(g.save_folder().root(), name, count, format);
  if (!file) return;
  if (g.save_screenshot(file->string())) {
    log_line("FILE: screenshot saved to " + file->string());
  } else {
    std::error_code ec;
    fs::remove(*file, ec);  // the empty file that held the name
  }
  // The number moves on after a failed capture too, so the next key press does not try the same
  // name again.
  ++count;
}

}  // namespace dd
