// Visible players on the menu: the count on the "Online Players" button, the visibility switch
// and its popup, the section with up to five player tiles, and the challenge match.
#include <algorithm>
#include <cmath>

#include "backend/backend.h"
#include "base/player_text.h"
#include "match/core/match_core.h"
#include "online/layout/layout.h"
#include "online/visible/visible.h"
#include "profile/geo/geo.h"
#include "runtime/log/log.h"
#include "shell/menu/menu_internal.h"
#include "shell/menu/social.h"
#include "store/profile.h"
#include "ui/view_scaling.h"
#include "online/match/match_context.h"

namespace dd {

namespace {

// Shows which players can be challenged and starts a match with the chosen one. The mode button
// and the open section poll the same list on separate alarms; the button shows its length, while
// the section deals the uids out to five tiles. A tile loads a photo and the player's user node,
// and a press on it runs a chain: a pause, a check whether the match node exists, its creation if
// not, then the room change. Replies come later as events, so a pending request is kept by its id
// and replies with another id are dropped.
constexpr double kTileScale = 0.7;
constexpr int kListFrames = 300;   // the section reads the list every 10 seconds
constexpr int kCountFrames = 150;  // the button every 5 seconds
constexpr const char* kRoomOnline = "Room_Game_online";


// Rounds a numeric ranking to a whole number, so 1234.6 becomes "1235". Strings, null, infinities
// and magnitudes from 1e9 up give "---"; the bound also keeps llround within its range.
std::string ranking_of(const nlohmann::json& v) {
  if (v.is_number() && std::isfinite(v.get<double>()) && std::abs(v.get<double>()) < 1e9)
    return std::to_string(std::llround(v.get<double>()));
  return "---";
}

}  // namespace

// ---- the button: count and switch ----

void Obj_ButtonsSection_onlinePlayers::on_create() {
  // The sprite has to be set before the base runs, because the base takes the sprite's width to
  // place the button outside the frame.
  sprite_index = game().sprites().find("Sprite_ButtonsSection_onlinePlayers");
  Obj_ButtonsSection_Parent::on_create();
  child = game().create<Obj_playersOnline_button>(x + 300, y, depth - 1)->id();
}

// The base moves x first and the switch is placed from the new value, so both slide as one. The
// switch is held by id and looked up here, which copes with it being gone.
void Obj_ButtonsSection_onlinePlayers::on_step() {
  Obj_ButtonsSection_Parent::on_step();
  image_alpha = login_done ? 1 : 0.5;
  if (auto* s = game().find(child)) {
    s->x = x + 300;
    s->y = y;
  }
}

// Event 15 just forwards to event 3, which sends a request and sets the alarm that raises event 3
// again. The alarm is set without waiting for the reply, so a failed request does not end the
// polling.
void Obj_ButtonsSection_onlinePlayers::on_user(int n) {
  if (n == 15) {
    user_event(3);
  } else if (n == 3) {
    alarm[0] = kCountFrames;
    request = call_matchmaking_visible_players();
  }
}

void Obj_ButtonsSection_onlinePlayers::on_alarm(int n) {
  if (n == 0) user_event(3);
}

// Progress events of a running transfer leave the request pending. A complete reply that yields no
// list keeps the previous count on the badge instead of showing 0.
void Obj_ButtonsSection_onlinePlayers::on_http(const HttpResult& result) {
  if (result.handle != request || result.transfer != HttpTransfer::complete) return;
  request = -1;
  if (const auto list = visible_players_from_reply(result)) count = static_cast<int>(list->size());
}

void Obj_ButtonsSection_onlinePlayers::on_draw() {
  Obj_ButtonsSection_Parent::on_draw();
  Game& g = game();
  Draw& d = g.draw();
  // The count sits on a badge over the globe of the button's icon well, where the label
  // leaves room for it.
  const double bx = x - 170, by = y - 42;
  // The alpha covers both the badge and its number, since draw_centred_label resets the colour but
  // leaves alpha alone.
  d.set_alpha(image_alpha);
  d.set_color(Color::rgb(255, 193, 69));
  d.circle(bx, by, 24, false);
  draw_centred_label(g, bx, by, std::to_string(count), kFontTexts30, Color::rgb(27, 22, 64));
  d.set_alpha(1);
}

void Obj_playersOnline_button::on_create() {
  sprite_index = game().sprites().find("Sprite_playersOnline_button");
  on = player_is_hidden(game()) ? 0 : 1;
}

// The value of on doubles as the frame of the led sprite, so it has to stay 0 or 1.
void Obj_playersOnline_button::on_draw() {
  draw_self();
  Game& g = game();
  g.draw().sprite(g.sprites().find("Spr_playersOnline_led"), on, x + 30, y + 30);
  draw_centred_label(g, x, y - 50, on == 1 ? "on" : "off", kFontTexts20);
}

void Obj_playersOnline_button::focus_targets(std::vector<FocusTarget>& out) const {
  Game& g = game();
  if (section_is_open(g) || x < 0 || x > g.room_width()) return;  // hidden with its mode button
  FocusTarget t = focus_target_of(*this, Layer::world, "visible");
  t.spoken = std::string("Visible to other players: ") + (on == 1 ? "on" : "off");
  out.push_back(std::move(t));
}

// A press changes nothing by itself; the switch flips when the popup's answer has been stored.
void Obj_playersOnline_button::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g) || section_is_open(g)) return;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  g.create<Obj_OnlinePlayers_Popup_wantsBeOnline>(0, 0);
}

// The base sets up the popup first, so the values below override its own. Its title and text are
// turned off because on_draw_gui places the wording itself.
void Obj_OnlinePlayers_Popup_wantsBeOnline::on_create() {
  Obj_Popup_ask_3::on_create();
  set_background(kSprPopupSmall);
  title_draw = 0;
  text_draw = 0;
  // The choice is "visible" (middle), "hidden" (left) or nothing (right).
  button_center = game().sprites().find(kSprButtonOk);
  button_ok = game().sprites().find("Sprite_Chat_close");
}

// Button 2 means visible and button 1 hidden; other numbers, such as that of cancel, leave the
// setting alone.
void Obj_OnlinePlayers_Popup_wantsBeOnline::on_user(int n) {
  Game& g = game();
  if (n != 1 && n != 2) return;
  const bool visible = n == 2;
  if (!set_player_visible(g, visible)) log_line("FILE: the visibility choice could not be saved");
  // The switches ask player_is_hidden again instead of copying the choice, so that after a failed
  // save they show the state it reports and not the one wished for.
  g.for_each<Obj_playersOnline_button>([&](Obj_playersOnline_button& b) { b.on = player_is_hidden(g) ? 0 : 1; });
}

void Obj_OnlinePlayers_Popup_wantsBeOnline::on_draw_gui() {
  Obj_Popup_ask_3::on_draw_gui();
  Game& g = game();
  g.draw().sprite(g.sprites().find("Spr_anttena"), 0, x, y - 160);
  draw_centred_label(g, x, y + 30 - 70, "Wants be visible to\nother players?", kFontTexts20);
  draw_centred_label(g, x - 155, button_y + 62, "hidden", "Font_texts_14");
  draw_centred_label(g, x, button_y + 62, "visible", "Font_texts_14");
  draw_centred_label(g, x + 155, button_y + 62, "cancel", "Font_texts_14");
}

// ---- the section ----

void install_online_players_section() {
  // The key must equal the one Obj_ButtonsSection_onlinePlayers::press passes on. The panel is
  // created at the bottom edge of the frame, from where the base slides it up.
  set_section_opener("onlinePlayers", [](Game& g) {
    g.create<Obj_OnlinePlayers_Controller>(0, Fitframe_getBottom(), kSectionDepth);
  });
}

void Obj_OnlinePlayers_Controller::on_create() {
  Obj_Section_Controller_parent::on_create();
  back_color = Color::rgb(184, 31, 97);
  Game& g = game();
  const double cx = g.room_width() / 2.0, top = y;
  g.create<Obj_playersOnline_lettering>(cx, top + 10, depth - 10);
  // Tiles stand 150 apart around the centre: a = 0 gives cx - 300, a = 2 gives cx and a = 4 gives
  // cx + 300. They start without a uid and are filled by show_list.
  for (int a = 0; a < 5; ++a) user[a] = g.create<Obj_Section_user_fromUid>(cx + (a - 2) * 150, top + 280, depth - 10)->id();
  g.create<Obj_Section_item_close>(cx, top + 480, depth - 10);
  // The first list is asked for one frame after opening, and on_alarm then repeats the request
  // every kListFrames.
  alarm[0] = 1;
}

void Obj_OnlinePlayers_Controller::on_alarm(int n) {
  if (n != 0) return;
  alarm[0] = kListFrames;
  request = call_matchmaking_visible_players();
}

void Obj_OnlinePlayers_Controller::on_http(const HttpResult& result) {
  if (result.handle != request || result.transfer != HttpTransfer::complete) return;
  request = -1;
  if (const auto list = visible_players_from_reply(result)) show_list(*list);
}

// Matches the new list against the tiles in two passes: first it collects the uids that have no
// tile yet, then it walks the five places and replaces those whose player is gone or missing. It
// also updates the button's count, so the two agree without waiting for the button's own poll.
void Obj_OnlinePlayers_Controller::show_list(const std::vector<std::string>& uids) {
  Game& g = game();
  g.for_each<Obj_ButtonsSection_onlinePlayers>([&](Obj_ButtonsSection_onlinePlayers& b) {
    b.count = static_cast<int>(uids.size());
  });
  // While a tile is pressed and its match is being created the tiles stay as they are: the
  // section is about to give way to the match.
  for (InstanceId id : user)
    if (auto* t = g.find<Obj_Section_user>(id); t && t->selected == 1) return;
  // Players who stay keep their tile as it is (no new reading, no blank frames); a player who
  // left empties theirs, and new players fill the empty places in the order of the list.
  std::vector<std::string> shown(5);
  // Vacant tiles leave an empty string here, which is why empty uids are skipped below and cannot
  // match a vacant place.
  for (std::size_t a = 0; a < 5; ++a)
    if (auto* t = g.find<Obj_Section_user>(user[a])) shown[a] = t->uid;
  // Duplicates in the list are dropped, so one player cannot take two tiles.
  std::vector<std::string> arriving;
  for (const std::string& uid : uids)
    if (!uid.empty() && std::find(shown.begin(), shown.end(), uid) == shown.end() &&
        std::find(arriving.begin(), arriving.end(), uid) == arriving.end())
      arriving.push_back(uid);
  // With tiles A, B and three vacant ones and the list B, C, D, the arriving players are C and D:
  // C replaces A, B stays, D takes the third place and the last two remain vacant. Arrivals beyond
  // the free places are not shown this time.
  std::size_t next = 0;
  for (std::size_t a = 0; a < 5; ++a) {
    auto* old = g.find<Obj_Section_user>(user[a]);
    if (!old) continue;
    const bool stays = !old->uid.empty() && std::find(uids.begin(), uids.end(), old->uid) != uids.end();
    if (stays) continue;
    std::string uid = next < arriving.size() ? arriving[next++] : std::string();
    // A vacant tile with nobody to fill it is kept, which saves replacing it by an identical one.
    if (uid.empty() && old->uid.empty()) continue;
    // A fresh tile starts with clean fields and its own loading alarm. It is created at the old
    // start position because the panel base computes y from ystart, then moved to the old x and y
    // so that it does not jump while the panel slides.
    auto* tile = g.create<Obj_Section_user_fromUid>(old->xstart, old->ystart, old->depth);
    tile->x = old->x;
    tile->y = old->y;
    tile->uid = std::move(uid);
    old->destroy();
    user[a] = tile->id();
  }
}

void Obj_playersOnline_lettering::on_draw() { draw_centred_label(game(), x, y + 80, "Choose Opponent", "Font_numbers_50"); }

// ---- player tiles ----

void Obj_Section_user::on_create() {
  Obj_Section_item::on_create();
  sprite_index = game().sprites().find("Sprite_Section_user");
  image_xscale = image_yscale = kTileScale;
  // The photo waits one frame because the creator fills in uid after create has returned;
  // on_create still sees it empty.
  alarm[1] = 1;
  on_reply(*this, "RealTime_Reference_exists", [this](const Envelope& e) { take_check(e); });
  on_reply(*this, "RealTime_Node_set", [this](const Envelope& e) { take_creation(e); });
}

// Alarm 1 loads the photo, and alarm 0 ends the pause after a press and starts the match chain.
// Without a match key the chain stops before a request is sent.
void Obj_Section_user::on_alarm(int n) {
  Game& g = game();
  if (n == 1) {
    if (!uid.empty()) spr_profile = contact_photo(g, uid, std::nullopt);
  } else if (n == 0) {
    newContext = layout::challenge_context(uid, signed_in_uid(g));
    newContext_ref = layout::match(newContext);
    if (newContext_ref.empty()) {
      log_line("NET: no match key can be made with this player");
      return;
    }
    // The choice is stored before the check goes out, because take_check enters the room for an
    // existing match without setting it again.
    online_match_choice(g).context = newContext;
    exists_ind = Firebase_RealTime_Reference_exists(newContext_ref);
  }
}

void Obj_Section_user::on_step() {
  Obj_Section_item::on_step();
  // The angle turns the loading sprite while there is no photo. A vacant tile keeps turning, as no
  // photo is requested for it.
  if (spr_profile == kNoSprite) image_angle -= 5;
}

// A tile without a photo does not react, which also covers vacant ones. The pressed tile glides to
// x = 200 and the others move one room width outwards; in a room 720 wide, a neighbour at 210
// heads for -510. The match chain begins 60 frames later, leaving time for that movement.
void Obj_Section_user::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g) || spr_profile == kNoSprite || selected == 1) return;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  selected = 1;
  go_x = 200;
  alarm[0] = 60;
  const double here = x;
  const double w = g.room_width();
  g.for_each<Obj_Section_user>([&](Obj_Section_user& other) {
    if (&other == this) return;
    other.go_x = other.x < here ? other.x - w : other.x + w;
  });
}

void Obj_Section_user::take_check(const Envelope& e) {
  Game& g = game();
  if (e.id != exists_ind) return;
  // This has to be asked before exists_ind is cleared, as the question needs the request's id. It
  // separates "no such match" from "no answer", and just the former may create a match.
  const bool gave_up = e.exists != 1 && request_gave_up(g, exists_ind);
  exists_ind = kNoone;
  if (e.exists == 1) {
    g.room_goto(kRoomOnline);
  } else if (!gave_up) {
    // A new match: the player is P1 and moves first, the chosen player is P2.
    const std::string me = signed_in_uid(g);
    newGame_ind = Firebase_RealTime_Node_set(newContext_ref, Scr_Droplane_init(me, uid, me, me).dump());
  }
  // A check that could not reach the database creates nothing: the tile stays selected
  // until the next list replaces it.
}

// The room is entered once the write is confirmed, so that the match node is there when the room
// opens.
void Obj_Section_user::take_creation(const Envelope& e) {
  Game& g = game();
  if (e.id != newGame_ind) return;
  newGame_ind = kNoone;
  if (e.exists == 1) {
    online_match_choice(g).context = newContext;
    g.room_goto(kRoomOnline);
  }
}

void Obj_Section_user::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  const double half_h = g.sprites().height(sprite_index) * kTileScale / 2;
  draw_centred_label(g, x, y + half_h + 24, name, "Font_texts_14");  // below the ranking badge
  if (g.sprites().exists(spr_profile)) {
    // The photo is stretched to a square of 2 * 64 * 0.7 = 89.6 whatever its own size, and the
    // tile sprite is drawn over it afterwards.
    const double r = 64 * kTileScale;
    d.sprite_stretched(spr_profile, 0, x - r, y - r, 2 * r, 2 * r);
  } else {
    d.sprite_ext(g.sprites().find("Sprite_loading"), 0, x, y, 0.5, 0.5, image_angle, kWhite, 1);
  }
  // Drawn with angle 0 instead of by draw_self, because image_angle belongs to the loading sprite
  // and would turn the tile as well.
  d.sprite_ext(sprite_index, 0, x, y, kTileScale, kTileScale, 0, kWhite, 1);
  const double bx = x, by = y + g.sprites().height(sprite_index) * kTileScale / 2 - 10;
  d.sprite_ext(g.sprites().find("Sprite_ranking"), 0, bx, by, 0.85 * 0.6, 0.85 * 0.6, 0, kWhite, 1);
  d.set_font(g.fonts().find(kFontNumbers));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.text_transformed(bx, by, ranking, 0.5, 0.5, 0);
  if (selected == 1) {
    draw_centred_label(g, g.room_width() / 2.0 + 100, y - 40, "Creating Match\nWait a moment", kFontTexts20);
    // The angle comes from the frame counter: 72 frames of 5 degrees make one full turn, so the
    // wrap at 72 is not visible.
    d.sprite_ext(g.sprites().find("Sprite_loading"), 0, g.room_width() / 2.0 + 100, y + 50, 0.5, 0.5,
                 -5.0 * static_cast<double>(g.frame() % 72), kWhite, 1);
  }
  if (g.sprites().exists(spr_flag)) d.sprite_ext(spr_flag, 0, x + 70 * kTileScale, y - 70 * kTileScale, 0.5, 0.5, 0, kWhite, 1);
}

// Removes the loaded photo with the tile, but spares built-in sprites, which other objects may be
// using.
void Obj_Section_user::on_clean_up() {
  Game& g = game();
  if (g.sprites().exists(spr_profile) && !g.sprites().is_builtin(spr_profile)) g.sprites().remove(spr_profile);
  spr_profile = kNoSprite;
}

// The base handles both alarms first; the user node is read in addition on alarm 1, when the uid
// is known.
void Obj_Section_user_fromUid::on_alarm(int n) {
  Obj_Section_user::on_alarm(n);
  if (n == 1 && !uid.empty()) {
    const std::string ref = layout::user(uid);
    if (!ref.empty()) request = Firebase_RealTime_Node_read_once(ref);
  }
}

void Obj_Section_user_fromUid::on_create() {
  Obj_Section_user::on_create();
  on_reply(*this, "RealTime_Node_read_once", [this](const Envelope& e) { take_user_node(e); });
}

// Fills the tile from the player's node. Fields are checked one by one, so a missing or mistyped
// one leaves its default and does not spoil the rest.
void Obj_Section_user_fromUid::take_user_node(const Envelope& e) {
  Game& g = game();
  if (e.id != request) return;
  request = kNoone;
  if (e.exists != 1) return;
  // With exceptions switched off, malformed text gives a discarded value, which fails the object
  // test below.
  const nlohmann::json node = nlohmann::json::parse(e.value_text(), nullptr, false);
  if (!node.is_object()) return;
  if (auto it = node.find("name"); it != node.end() && it->is_string())
    name = clean_player_name(it->get<std::string>());
  if (auto it = node.find("ranking"); it != node.end()) ranking = ranking_of(*it);
  // The uid later goes into the match key, so a value that fails the check does not replace the
  // one from the list.
  if (auto it = node.find("uid"); it != node.end() && it->is_string() && layout::is_valid_placeholder(it->get<std::string>()))
    uid = it->get<std::string>();
  if (auto it = node.find("photo"); it != node.end() && it->is_string()) photo = it->get<std::string>();
  if (auto it = node.find("country"); it != node.end() && it->is_string()) {
    const std::string c = it->get<std::string>();
    if (c.size() == 2) spr_flag = flag_sprite(g, c);
  }
}

}  // namespace dd
