// The in-game banner.
#include <cmath>

#include "art/notify/notify_art.h"
#include "backend/database.h"
#include "backend/replies.h"
#include "backend/rest.h"
#include "online/layout/layout.h"
#include "online/notify/notify.h"
#include "store/profile.h"
#include "runtime/files/save_folder.h"
#include "online/match/match_context.h"

namespace dd {

namespace {
// Shows a notice as a banner that slides towards goto_x and goto_y in on_step, while state decides
// what a tap or an alarm does. Alarm 0 shrinks an open banner to a strip at the left, a tap on the
// strip opens it again, and a tap on an open banner closes it and may enter the match. Alarm 1
// finds the photo: first the cached file, then the user's node, whose answer arrives in
// on_backend_result. Banners stack by changing each other's goto_y on creation and closing.
constexpr int kFrames = 30;  // per second
constexpr double kPhotoSize = 80;
}  // namespace

double Obj_inAppNotifications::banner_width() const {
  const SpriteId body = game().sprites().find(kSpriteBannerBody);
  // A missing body sprite still gives a usable width, so the slide targets stay off the left edge.
  return body == kNoSprite ? 320 : game().sprites().width(body);
}

double Obj_inAppNotifications::banner_height() const {
  const SpriteId body = game().sprites().find(kSpriteBannerBody);
  return body == kNoSprite ? 100 : game().sprites().height(body);
}

void Obj_inAppNotifications::on_create() {
  on_reply(*this, "RealTime_String_read_once", [this](const Envelope& e) { take_photo(e); });
  sprite_index = game().sprites().find(kSpriteBannerBody);
  image_speed = 0;
  // Older banners make room: the newest takes the top place.
  const double h = banner_height();
  game().for_each<Obj_inAppNotifications>([&](Obj_inAppNotifications& b) {
    if (&b != this) b.goto_y += h;
  });
  goto_x = game().camera().x;
  goto_y = y;
  alarm[0] = 2 * kFrames;
  alarm[1] = 1;
}

void Obj_inAppNotifications::reappear() {
  goto_x = 0;
  // This also rescues a closing banner: on_step destroys it only while state is "closing".
  state = "re-appear";
  alarm[0] = 5 * kFrames;
}

void Obj_inAppNotifications::on_alarm(int n) {
  if (n == 0) {
    state = "compress";
    goto_x = -banner_width() + 130;
    return;
  }
  if (n != 1) return;
  // The picture the online match screen cached, else the photo member of the player's node.
  SaveFolder& folder = game().save_folder();
  Sprites& sprites = game().sprites();
  if (is_safe_uid(uid) && folder.exists(uid + ".png")) {
    // Under 18 the cached picture stays closed: the record's built-in picture or the hidden photo.
    const SpriteId local = Scr_getProfilePhoto_local(uid);
    if (sprites.exists(local) && local != sprites.find(kSpriteDefaultPhoto)) {
      sprite = local;
      sprite_ok = 1;
      photo_from_file_ = !sprites.is_builtin(local);
      return;
    }
  }
  const std::string ref = is_safe_uid(uid) ? layout::user_photo(uid) : std::string();
  if (ref.empty()) {
    sprite = game().sprites().find(kSpriteDefaultPhoto);
    sprite_ok = 1;
    return;
  }
  photo_listener = Firebase_RealTime_String_read_once(ref);
}

void Obj_inAppNotifications::take_photo(const Envelope& e) {
  if (e.id != photo_listener) return;
  photo_listener = kNoone;
  Sprites& sprites = game().sprites();
  if (e.exists == 1) {
    // Only built-in pictures: a photo value that is an address is never loaded from here (under
    // 18 it shows as the hidden photo).
    const SpriteId shown = profile_photo_builtin(game(), e.value_text());
    sprite = shown != kNoSprite ? shown : sprites.find(kSpriteDefaultPhoto);
  } else {
    sprite = sprites.find(kSpriteOwnDefault);
  }
  sprite_ok = 1;
}

void Obj_inAppNotifications::on_step() {
  // Each step covers a fifth of what is left, 100 becoming 80 and then 64, so arrival is tested
  // with a tolerance and not by equality.
  x += (goto_x - x) / 5;
  y += (goto_y - y) / 5;
  if (state == "closing" && std::abs(x - goto_x) < 5) {
    const double h = banner_height();
    game().for_each<Obj_inAppNotifications>([&](Obj_inAppNotifications& b) {
      // Only banners lower on the screen move up to fill the gap.
      if (&b != this && b.y > y) b.goto_y -= h;
    });
    destroy();
  }
}

void Obj_inAppNotifications::on_pressed() {
  // One press is enough at any moment, folded or sliding: the close picture only closes the
  // banner, anywhere else opens its match.
  if (state == "closing") return;
  constexpr double kCloseX = 280, kCloseHalf = 22;
  if (std::abs(game().mouse_x() - (x + kCloseX)) > kCloseHalf) {
    online_match_choice(game()).context = context;
    game().room_goto(kRoomGameOnline);
  }
  goto_x = -banner_width() - 10;
  state = "closing";
  alarm[0] = -1;
}

void Obj_inAppNotifications::on_draw() {
  Draw& d = game().draw();
  Sprites& sprites = game().sprites();
  draw_self();
  d.sprite(sprites.find(kSpriteBannerClose), 0, x + 280, y);  // pressed within 22 of its middle
  d.set_color(kWhite);
  d.set_alpha(1);
  d.set_font(game().fonts().find("Font_texts_20"));
  d.set_halign(HAlign::left);
  d.set_valign(VAlign::middle);
  d.text(x + 100, y - 15, nickname);
  d.set_font(game().fonts().find("Font_texts_14"));
  d.text(x + 100, y + 20, message);
  const bool pinned = state == "re-appear" || state == "compress";
  const double px = pinned ? 10 : x + 10;
  if (sprite_ok && sprites.exists(sprite)) {
    const double sx = kPhotoSize / std::max(1, sprites.width(sprite));
    const double sy = kPhotoSize / std::max(1, sprites.height(sprite));
    // The picture's origin is taken into account, so the photo's top-left corner is at (px, y - 40).
    d.sprite_ext(sprite, 0, px + sprites.xorigin(sprite) * sx, y - 40 + sprites.yorigin(sprite) * sy, sx, sy, 0, kWhite, 1);
  } else {
    d.circle(px + kPhotoSize / 2, y, 40, false);
  }
}

void Obj_inAppNotifications::on_clean_up() {
  // Sprites found by name are shared, so only one loaded from file is removed.
  if (photo_from_file_ && sprite != kNoSprite) game().sprites().remove(sprite);
  sprite = kNoSprite;
}

}  // namespace dd
