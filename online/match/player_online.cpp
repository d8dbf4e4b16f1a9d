// The player tiles of the online match: profile from the user node, photo from storage, the
// presence bar, the contacts update on meeting a player.
#include <cmath>

#include "backend/backend.h"
#include "base/player_text.h"
#include "online/contacts/contacts_file.h"
#include "online/layout/layout.h"
#include "online/match/online_match.h"
#include "store/profile.h"
#include "online/match/match_context.h"

namespace dd {

using nlohmann::json;

void Obj_Player_online::on_create() {
  Obj_Player::on_create();
  piece_y_offset = 140;
  spr_flag = kNoSprite;
  timestamp_dif = kNoHeartbeat;
  alarm[0] = 1;  // the creator sets uid in this frame; the profile is read in the next
  on_reply(*this, "RealTime_Node_read_once", [this](const Envelope& e) { take_user_read(e); });
  on_reply(*this, "Storage_URL_OnSuccess", [this](const Envelope& e) { take_photo_address(e); });
  on_reply(*this, "Storage_URL_OnFailure", [this](const Envelope& e) { take_photo_failure(e); });
}

void Obj_Player_online::on_alarm(int n) {
  if (n == 0) user_event(3);
}

void Obj_Player_online::on_user(int n) {
  switch (n) {
    case 1:
      ++statistics_opened;
      if (auto& open = game().registration<OnlineMatchHooks>().open_statistics) open(game(), *this);
      break;
    case 2: update_contacts(); break;
    case 3: node_ind = Firebase_RealTime_Node_read_once(layout::user(uid)); break;
    default: Obj_Player::on_user(n);
  }
}

void Obj_Player_online::take_user_read(const Envelope& e) {
  if (!e.id || *e.id != node_ind) return;
  node_ind = kNoone;
  if (e.exists == 1 && Firebase_ref_isEquals(e.ref, layout::user(uid))) take_user_node(e.value_text());
}

// Storage answers carry no identity: they are matched by the path asked for.
void Obj_Player_online::take_photo_address(const Envelope& e) {
  Game& g = game();
  const json v = parse_json(e.value_text());
  if (!v.is_object() || myFirebasePath.empty() || v.value("Path", std::string()) != myFirebasePath) return;
  const std::string url = v.value("URL", std::string());
  // The uploaded picture is the player's own photo: under 18 the hidden photo, and nothing of it
  // is downloaded or cached.
  if (!url.empty()) {
    const SpriteId shown = profile_photo_builtin(g, url);
    if (shown != kNoSprite) spr_profile = shown;
    else loading_photo_ = Scr_getProfilePhoto(url);
  }
  g.for_each<Obj_Player_online>([](Obj_Player_online& tile) { tile.user_event(2); });
}

// Both tiles may ask: a failure for the other tile's path changes nothing here.
void Obj_Player_online::take_photo_failure(const Envelope& e) {
  if (myFirebasePath.empty()) return;
  const json v = parse_json(e.value_text());
  if (v.is_object() && v.value("Path", std::string()) == myFirebasePath) spr_profile = game().sprites().find(kSpriteDefaultPhoto);
}

void Obj_Player_online::take_user_node(const std::string& text) {
  Game& g = game();
  const json node = parse_json(text);
  if (!node.is_object()) return;
  myInfoJSON = text;
  if (node.contains("name") && node["name"].is_string()) name = clean_player_name(node["name"].get<std::string>());
  if (node.contains("ranking") && node["ranking"].is_number()) ranking = node["ranking"].get<double>();
  if (node.contains("wins") && node["wins"].is_number()) wins = node["wins"].get<double>();
  if (node.contains("losses") && node["losses"].is_number()) losses = node["losses"].get<double>();
  if (node.contains("country") && node["country"].is_string()) {
    country = node["country"].get<std::string>();
    spr_flag = g.sprites().find("spr_flag_" + country);
  }
  photo.reset();
  if (node.contains("photo") && node["photo"].is_string()) photo = node["photo"].get<std::string>();
  spr_profile = Scr_getProfilePhoto(photo);
  if (!photo && spr_profile == g.sprites().find(kSpriteDefaultPhoto)) {
    myFirebasePath = layout::storage_picture_200(uid);
    if (!myFirebasePath.empty()) Firebase_Storage_getURL(myFirebasePath);
  }
  user_event(2);
}

void Obj_Player_online::on_image_loaded(const ImageLoaded& image) {
  if (image.sprite != loading_photo_ || loading_photo_ == kNoSprite) return;
  loading_photo_ = kNoSprite;
  // A failed load keeps the present picture; the pending id has already been cleared.
  if (image.status < 0) return;
  Game& g = game();
  const BBox box = g.sprites().bbox(sprite_index);
  // A frame box 156 wide gives a picture 150 wide with 75 passed as its half; dividing by 2.0
  // below keeps the half pixel of odd sizes.
  const int w = static_cast<int>(box.right - box.left) - 6, h = static_cast<int>(box.bottom - box.top) - 6;
  const SpriteId round = Script_sprite_mask_circle(image.sprite, w, h, w / 2.0, h / 2.0);
  // The replaced picture is freed unless it is built in, since a built-in sprite is found by name
  // and may be in use elsewhere.
  if (g.sprites().exists(spr_profile) && !g.sprites().is_builtin(spr_profile)) g.sprites().remove(spr_profile);
  spr_profile = round;
  // The cache that contacts, notices and visible-player tiles read.
  if (is_safe_photo_uid(uid))
    if (const auto path = g.save_folder().resolve(uid + ".png")) g.sprites().save_png(spr_profile, 0, path->string());
}

void Obj_Player_online::update_contacts() {
  Game& g = game();
  if (uid.empty() || uid == myUid) return;
  const std::string context = online_match_choice(g).context.value_or("");
  if (contacts_meet(g.save_folder(), uid, parse_json(myInfoJSON), context)) user_event(1);  // a first meeting
}

void Obj_Player_online::on_pressed() {
  if (Script_Popup_isOn(game())) return;
  user_event(1);
}

void Obj_Player_online::open_result_popup(MatchResult result) {
  // The opponent's tile opens the popup, so it opens once.
  if (uid == myUid) return;
  Game& g = game();
  switch (result) {
    case MatchResult::win: g.create<Obj_Popup_winner_vsOnline>(0, 0, -50); break;
    case MatchResult::loss: g.create<Obj_Popup_loss_vsOnline>(0, 0, -50); break;
    case MatchResult::draw: g.create<Obj_Popup_draw_vsOnline>(0, 0, -50); break;
  }
}

bool Obj_Player_online::offer_online_wins(double offered) {
  // The tally only rises: with 3 stored, an offer of 3 returns false, while 4 is stored and
  // returns true.
  if (offered <= context_wins) return false;
  context_wins = offered;
  return true;
}

void Obj_Player_online::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  Obj_Player::on_draw();
  draw_score(static_cast<int>(context_wins));
  if (chat_expression_on == 1) {
    draw_self();
    // The sine makes the emoji fade: at timer 1.0 the product is about 1.26 and is capped at 1, at
    // 0.2 it is about 0.3. A negative sine is raised to 0 in the call below.
    const double alpha = std::min(1.0, 1.5 * std::sin(chat_expression_timer));
    d.sprite_ext(g.sprites().find("Sprite_Chat_emoji"), chat_expression_sprite, x, y, 0.7, 0.7, 0, kWhite,
                 std::max(0.0, alpha));
    if (chat_expression_timer <= 0) chat_expression_on = 0;
    chat_expression_timer -= 0.02;
  } else {
    draw_self();
    const BBox box = g.sprites().bbox(sprite_index);
    // Half the scaled width also places the badge vertically, so the frame is treated as square:
    // 200 wide at scale 0.5 gives 50, and the badge sits at y + 30.
    const double half_w = (box.right - box.left) * image_xscale / 2;
    // A small badge low on the frame, so that the pair's score at the centre stays clear.
    constexpr double kBadgeScale = 0.6;
    d.sprite_ext(g.sprites().find("Sprite_ranking"), 0, x, y + half_w - 20, kBadgeScale, kBadgeScale, 0, kWhite, 1);
    d.set_font(g.fonts().find(kFontNumbers));
    d.set_halign(HAlign::center);
    d.set_valign(VAlign::middle);
    d.set_color(kWhite);
    d.set_alpha(1);
    d.text_transformed(x, y + half_w - 20, number_to_text(std::round(ranking)), kBadgeScale, kBadgeScale, 0);
  }
  Script_onlineRoom_draw_bar_timestamp(*this, x - 100, y + 108, kPresenceLimitMs, timestamp_dif, 1);
  // The lag grows by one frame's milliseconds per draw, about 1000 in 30 draws, so the bar shrinks
  // unless timestamp_dif is set anew.
  timestamp_dif += 33.33;
  if (spr_flag != kNoSprite) d.sprite(spr_flag, 0, x + 70, y - 70);
}

}  // namespace dd
