// The vs-friends section: own code, copy, share, enter code, help, close, and its popups.
#include "shell/menu/vs_friends.h"

#include <algorithm>
#include <cctype>

#include "backend/backend.h"
#include "online/match/online_match.h"
#include "online/matchmaking/matchmaking.h"
#include "store/profile.h"
#include "profile/statistics.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "shell/menu/menu_internal.h"
#include "ui/keyboard/keyboard.h"
#include "ui/view_scaling.h"

namespace dd {
namespace {

inline constexpr const char* kFontTexts14 = "Font_texts_14";
inline constexpr Color kPanelColor = Color::rgb(19, 102, 169);

// Sets font, alignment, colour and alpha on each call, so a label never depends on what an earlier
// draw left behind. A font that is not registered falls back to kFontTexts20.
void text_centred(Game& g, const char* font, double x, double y, const std::string& s, Color c = kWhite) {
  Draw& d = g.draw();
  FontId f = g.fonts().find(font);
  if (f == kNoFont) f = g.fonts().find(kFontTexts20);
  d.set_font(f);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_color(c);
  d.set_alpha(1);
  d.text(x, y, s);
}

// Returns an empty string while there is no code owner. The result is a copy, so callers may keep
// it after the owner is gone.
std::string own_code(Game& g) {
  const Obj_MatchMaking_getCode* owner = code_owner(g);
  return owner ? owner->code : "";
}

// An empty string fails, so this also rejects a missing entry: "AB12" passes, "AB 12" fails on the
// space. The lambda takes unsigned char because std::isalnum is undefined for negative char
// values.
bool letters_and_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

std::string vs_friend_share_text(const std::string& code) { return "Droplane Didizu\nJoin me with this code: " + code; }

// ---- the panel ----

void Obj_vsFriendSection_Controller::on_create() {
  Obj_Section_Controller_parent::on_create();
  back_color = kPanelColor;
  Game& g = game();
  // The font is added only once, so opening the section again does not register it twice. It is 18
  // in size despite the 14 in its name.
  if (g.fonts().find(kFontTexts14) == kNoFont) g.fonts().add(kFontTexts14, 18, FontFace::regular);
  const double cx = g.room_width() / 2.0, bottom = Fitframe_getBottom();
  // A lower depth draws nearer the front, so the items lie over the panel. Their heights are all
  // offsets from the fit frame's bottom edge, so they keep their spacing whatever the view's size.
  const int item_depth = depth - 10;
  g.create<Obj_vsFriendSection_lettering>(cx, bottom + 60, item_depth);
  g.create<Obj_vsFriendSection_myCode>(cx, bottom + 185, item_depth);
  g.create<Obj_vsFriendSection_copy>(cx - 110, bottom + 280, item_depth);
  g.create<Obj_vsFriendSection_share>(cx + 110, bottom + 280, item_depth);
  g.create<Obj_vsFriendSection_putCode>(cx, bottom + 440, item_depth);
  auto* help = g.create<Obj_Section_item_help>(g.room_width() - 60.0, bottom + 50, item_depth);
  help->section = "vsFriend_Code";
  g.create<Obj_Section_item_close>(cx, bottom + 550, item_depth);
}

void Obj_vsFriendSection_lettering::on_create() {
  Obj_Section_item::on_create();
  sprite_index = game().sprites().find("Sprite_vsFriendSection_lettering");
}

// ---- own code ----

void Obj_vsFriendSection_myCode::on_create() {
  Obj_Section_item::on_create();
  Game& g = game();
  // An owner that already exists is reused, so reopening the section keeps the code the player may
  // have handed out.
  if (player_signed_in(g) && !code_owner(g)) g.create<Obj_MatchMaking_getCode>(0, 0);
}

void Obj_vsFriendSection_myCode::on_draw() {
  Game& g = game();
  text_centred(g, kFontTexts20, x, y - 50, "My Code:");
  // The code is looked up again on every draw, so it appears as soon as the owner holds it; until
  // then this line is blank.
  text_centred(g, kFontTexts50, x, y, own_code(g));
}

// ---- copy and share ----

void Obj_vsFriendSection_copy::on_create() {
  Obj_Section_item::on_create();
  sprite_index = game().sprites().find("Sprite_vsFriendSection_button");
  image_xscale = image_yscale = 0.8;
}

void Obj_vsFriendSection_copy::on_draw() {
  draw_self();
  text_centred(game(), kFontTexts14, x, y, "copy", Color::hex(0x134066));
}

void Obj_vsFriendSection_copy::on_pressed() {
  Game& g = game();
  // Presses are ignored while a popup is up, so a tap on the popup cannot also work the button
  // behind it.
  if (Script_Popup_isOn(g)) return;
  const std::string code = own_code(g);
  if (g.platform().is_phone())
    g.native().copy_text(code);
  else
    g.platform().set_clipboard_text(code);
  g.create<Obj_Popup_vsFriend_copied>(0, 0, -100);
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
}

void Obj_vsFriendSection_share::on_create() {
  Obj_Section_item::on_create();
  sprite_index = game().sprites().find("Sprite_vsFriendSection_button");
  image_xscale = image_yscale = 0.8;
}

void Obj_vsFriendSection_share::on_draw() {
  Game& g = game();
  draw_self();
  g.draw().sprite_ext(g.sprites().find("Share_icon"), 0, x, y, 0.6, 0.6, 0, kWhite, 1);
}

void Obj_vsFriendSection_share::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  const std::string text = vs_friend_share_text(own_code(g));
  switch (g.platform().name()) {
    case PlatformName::android: g.native().share_text_android("Share Your Code", text); break;
    case PlatformName::ios: g.native().share_text_ios(text); break;
    default: Firebase_UserMessage("Feature only for Android and iOS");
  }
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
}

// ---- enter code ----

void Obj_vsFriendSection_putCode::on_create() {
  Obj_Section_item::on_create();
  sprite_index = game().sprites().find("Sprite_vsFriendSection_putCode");
  searching = 0;
  // Length of the "Error" display in draws; search() loads it into searching.
  ok = 60;
  word_ind = 0;
}

void Obj_vsFriendSection_putCode::on_step() {
  image_xscale = image_yscale = Script_Glidecurve_nullnulljumpjump(glide, 0.3, "", 1, 1.1);
  Obj_Section_item::on_step();
}

void Obj_vsFriendSection_putCode::on_pressed() {
  Game& g = game();
  // Joining needs a signed-in player, so without one the code popup does not open at all.
  if (Script_Popup_isOn(g) || !player_signed_in(g)) return;
  auto* popup = g.create<Obj_Popup_textBox_code>(0, 0, -100);
  popup->title = "Code:";
  // The popup answers through user event 0 of this instance, which lands in on_user(0). Its id is
  // kept so that the typed text can be read from it there.
  popup->callback_obj = id();
  popup->callback_type = HandlerKind::user_event;
  popup->callback_numb = 0;
  myPopUp = popup->id();
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
}

void Obj_vsFriendSection_putCode::on_user(int n) {
  if (n != 0) return;
  const auto* popup = game().find<Obj_Popup_textBox>(myPopUp);
  myPopUp = kNoone;
  // If the popup can no longer be found, the text counts as empty, which search() turns down
  // without starting a joiner.
  search(popup ? popup->text : "");
}

void Obj_vsFriendSection_putCode::search(const std::string& code) {
  Game& g = game();
  // Any earlier search ends first, even when the new code is then refused, so two joiners never
  // compete.
  g.destroy_all<Obj_MatchMaking_searchCode>();
  // While the own code is still unknown it is empty; without the first test an empty entry would
  // match it and bring up the self-code popup. The comparison is exact, including upper and lower
  // case.
  if (!own_code(g).empty() && code == own_code(g)) {
    g.create<Obj_Popup_vsFriend_sameCode>(0, 0, -100);
    return;
  }
  if (!letters_and_digits(code)) return;
  // Restarts the marker at its first letter. Setting alarm 0 again replaces a countdown still
  // running from an earlier search, so the animation never runs at double speed.
  word_ind = 1;
  alarm[0] = 6;
  // A nonzero value marks a search as begun. It stays at 60 while the joiner exists, because
  // on_draw counts it down only once the joiner is gone.
  searching = ok;
  auto* joiner = g.create<Obj_MatchMaking_searchCode>(0, 0);
  joiner->P2Code = code;
}

void Obj_vsFriendSection_putCode::on_alarm(int n) {
  if (n != 0) return;
  ++word_ind;
  // Wraps before the full length: word has 16 characters, so word_ind runs from 1 to 15 and only
  // the trailing space is never shown. At 6 frames a step, one round takes 90 frames.
  if (word_ind >= static_cast<int>(word.size())) word_ind = 1;
  alarm[0] = 6;
}

void Obj_vsFriendSection_putCode::on_draw() {
  Game& g = game();
  draw_self();
  // The button's look follows from two facts. Searching set with a joiner alive shows the growing
  // marker; searching set with the joiner gone shows "Error" for the draws that are left, 60 after
  // a fresh search; searching at zero shows the normal invitation.
  const bool joining = g.exists<Obj_MatchMaking_searchCode>();
  if (searching != 0 && joining) {
    text_centred(g, kFontTexts30, x, y - 60, word.substr(0, static_cast<std::size_t>(word_ind)));
    text_centred(g, kFontTexts30, x, y, "Enter Code", Color::hex(0x134066));
  } else if (searching != 0) {
    text_centred(g, kFontTexts30, x, y - 12, "Error", Color::hex(0xE0304A));
    // Counted in draws, not steps; at zero the normal text returns by itself.
    --searching;
  } else {
    text_centred(g, kFontTexts30, x, y - 55, "Insert Friend Code");
    text_centred(g, kFontTexts30, x, y, "Enter Code", Color::hex(0x134066));
  }
}

// ---- popups ----

namespace {
// Information popups of the section: the small panel, their own texts only.
void plain_small_popup(Obj_Popup_ok& popup) {
  // Callers run this after the parent's on_create, so these values are the last ones set. With the
  // parent's title and text switched off, each popup writes its own lines in on_draw_gui.
  popup.set_background(kSprPopupSmall);
  popup.title_draw = 0;
  popup.text_draw = 0;
}
}  // namespace

void Obj_Popup_vsFriend_sameCode::on_create() {
  Obj_Popup_ok::on_create();
  plain_small_popup(*this);
}

void Obj_Popup_vsFriend_sameCode::on_draw_gui() {
  // The parent draws first so that the text lands on top of the panel.
  Obj_Popup_ok::on_draw_gui();
  text_centred(game(), kFontTexts30, x, y - 150, "Self Code Error");
  text_centred(game(), kFontTexts20, x, y - 50, "Send your code to your\nfriend");
}

void Obj_Popup_vsFriend_copied::on_create() {
  Obj_Popup_ok::on_create();
  plain_small_popup(*this);
}

void Obj_Popup_vsFriend_copied::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  text_centred(game(), kFontTexts50, x, y - 100, "Copied");
}

// ---- joining from outside ----

bool join_friend_code(Game& game, const std::string& code) {
  if (game.room() != kRoomMenu || !player_signed_in(game)) return false;
  if (!game.exists<Obj_vsFriendSection_putCode>()) {
    auto* button = game.first<Obj_ButtonsSection_vsFriends>();
    // With the section closed, the menu button must exist and have its login_done set, the same
    // state a player would need to open the section by hand.
    if (!button || button->login_done == 0) return false;
    // Another open section is closed first, so that two panels never share the screen.
    if (section_is_open(game)) close_sections(game);
    disable_mode_buttons(game);
    game.create<Obj_vsFriendSection_Controller>(0, Fitframe_getBottom(), kSectionDepth);
  }
  // The controller's on_create makes the enter-code button, so a section opened just above is
  // already found here.
  auto* put = game.first<Obj_vsFriendSection_putCode>();
  if (!put) return false;
  put->search(code);
  // True means the code was handed to search(), not that a search is running: the own code or a
  // malformed one is still turned down there.
  return true;
}

void install_vs_friends_section(Game& game) {
  // The opener is stored by section name without a game, so the lambda works on the game it is
  // given rather than capturing this one.
  set_section_opener("vsFriends", [](Game& g) {
    g.create<Obj_vsFriendSection_Controller>(0, Fitframe_getBottom(), kSectionDepth);
  });
  game.registration<OnlineMatchHooks>().open_statistics = [](Game& g, const Obj_Player_online& tile) {
    auto* popup = g.create<Obj_Popup_statistics>(0, 0, -100);
    // The tile's values are copied into the popup, so it does not need the tile afterwards.
    popup->spr_profile = tile.spr_profile;
    popup->nickname = tile.name;
    popup->ranking = tile.ranking;
    popup->wins = tile.wins;
    popup->losses = tile.losses;
  };
}

}  // namespace dd
