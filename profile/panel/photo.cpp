// The photo of the profile panel and the photo choices.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "online/layout/layout.h"
#include "profile/panel/panel.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "store/profile.h"
#include "ui/draw_utils.h"

namespace dd {

namespace {

// On-screen width of the photo: on_draw scales the sprite by 196 / its width, so a 98 px wide
// picture is drawn at 2. gallery_result passes 196 to its circle mask as a plain number, so both
// have to change together.
constexpr double kPhotoDiameter = 196;

// One entry the chooser creates: dy is its offset from the photo's y, target_x the room x it
// glides to, and delay the frames it waits on timer 0 before moving.
struct Choice {
  int picture;  // index into the built-in pictures; -1: the gallery
  double dy, target_x;
  int delay;
};
// The pictures form a 2 x 2 block at x 300 and 450, and the gallery stands beyond it on the
// photo's line. target_x has to stay above 100: closing adds one room width to it, and a choice is
// destroyed only past its start at room width + 100. Picture indices are used unchecked on
// builtin_profile_pictures().
constexpr Choice kChoices[] = {{0, -70, 300, 0}, {1, 70, 300, 0}, {2, -70, 450, 5}, {3, 70, 450, 5}, {-1, 0, 650, 13}};

// Choices still gliding out count as well, so the chooser is open until the last of them has
// destroyed itself.
bool chooser_open(Game& game) {
  return game.exists<Obj_ProfileSection_choose_default>() || game.exists<Obj_ProfileSection_choose_gallery>();
}

std::string own_uid(Game& game) { return signed_in_uid(game); }

// Ranking, wins and losses of the user node: shown on the badge and kept in the profile file,
// where the statistics popup and an offline start find them.
void take_counted_numbers(Game& g, const nlohmann::json& node) {
  if (!node.is_object()) return;
  // The whole profile is loaded, changed and saved back, so its other keys survive. When it cannot
  // be loaded the badge is left alone too.
  auto map = load_profile(g);
  if (!map) return;
  bool changed = false;
  for (const char* key : {"ranking", "wins", "losses"}) {
    const auto it = node.find(key);
    // A missing, non-numeric or non-finite entry keeps the stored value: {"ranking": 1200, "wins":
    // "3"} changes the ranking only.
    if (it == node.end() || !it->is_number() || !std::isfinite(it->get<double>())) continue;
    const double v = it->get<double>();
    if (!map->contains(key) || (*map)[key] != v) {
      (*map)[key] = v;
      changed = true;
    }
    // Outside the change test, so the badge takes the server's number even when the file already
    // held it.
    if (std::string_view(key) == "ranking")
      g.for_each<Obj_ProfileSection_myPic>([v](Obj_ProfileSection_myPic& p) { p.ranking = v; });
  }
  if (changed && !save_profile(g, *map)) log_line("FILE: the ranking read from the server could not be saved");
}

std::string my_pic_path(Game& game) {
  const auto p = game.save_folder().resolve("my_pic.png");
  return p ? p->string() : std::string();
}

}  // namespace

// The list is built on the first call and lives as long as the program, so the reference may be
// kept. These names are also what is stored in the profile and the database, and the digits after
// the last underscore become the focus name.
const std::vector<std::string>& builtin_profile_pictures() {
  static const std::vector<std::string> names = {"Sprite_profile_1", "Sprite_profile_2", "Sprite_profile_3",
                                                 "Sprite_profile_4"};
  return names;
}

// Covers a fifth of the remaining way per frame: from 900 to a goal of 300, x goes 780, 684,
// 607.2. The steps keep shrinking, so code that waits for an arrival should test a threshold, not
// equality.
void Obj_ProfileSection_move::on_step() {
  if (alarm[0] >= 0 || !goX) return;
  x += (*goX - x) / 5;
}

// ---- photo ----

void Obj_ProfileSection_myPic::on_create() {
  Game& g = game();
  sprite_index = g.sprites().find(kSpritePhotoFrame);
  image_speed = 0.25;
  user_event(0);
  goX = xstart;
  if (const auto code = stored_country(g)) spr_flag = flag_sprite(g, *code);
  ranking = 1000;
  if (const auto map = load_profile(g)) {
    const auto it = map->find("ranking");
    if (it != map->end() && it->is_number()) ranking = it->get<double>();
  }
}

// Moves first, so the opacity belongs to the new x. It falls with the distance from xstart and
// reaches 0 at 250; at 125 it is exactly 0.5, which visible_enough() no longer accepts.
void Obj_ProfileSection_myPic::on_step() {
  Obj_ProfileSection_move::on_step();
  alpha = 1 - std::clamp(std::abs(xstart - x) / 250, 0.0, 1.0);
  image_alpha = alpha;
}

void Obj_ProfileSection_myPic::on_pressed() { press(); }

void Obj_ProfileSection_myPic::focus_targets(std::vector<FocusTarget>& out) const {
  if (visible_enough() && login_done) out.push_back(focus_target_of(*this, Layer::world, "photo"));
}

// Works as a toggle: with no choices present it creates them, otherwise it closes the chooser
// through event 3. It does not test the opacity, so the faded photo standing aside can still be
// pressed to close.
void Obj_ProfileSection_myPic::press() {
  Game& g = game();
  if (Script_Popup_isOn(g) || !login_done) return;
  Script_Sound_Adapter_play(g, kSoundClick, 100, false);
  // Holds only when the chooser is being opened; event 3 below overwrites it with xstart.
  goX = kPhotoAsideX;
  if (chooser_open(g)) {
    user_event(3);
    return;
  }
  const auto& pictures = builtin_profile_pictures();
  for (const Choice& c : kChoices) {
    Obj_ProfileSection_move* m = nullptr;
    if (c.picture >= 0) {
      auto* d = g.create<Obj_ProfileSection_choose_default>(g.room_width() + 100, y + c.dy, depth - 1);
      d->spr = g.sprites().find(pictures[c.picture]);
      m = d;
    } else {
      m = g.create<Obj_ProfileSection_choose_gallery>(g.room_width() + 100, y + c.dy, depth - 1);
    }
    m->goX = c.target_x;
    // A delay of 0 must not be written to the timer, because the glide treats alarm[0] >= 0 as
    // still running.
    if (c.delay > 0) m->alarm[0] = c.delay;
  }
}

void Obj_ProfileSection_myPic::on_user(int n) {
  Game& g = game();
  if (n == 0) {
    // The photo frees the sprite it loaded earlier before taking another; a native one is not its
    // own to remove.
    if (spr_profile != kNoSprite && !Script_isSpriteNative(spr_profile)) g.sprites().remove(spr_profile);
    spr_profile = Scr_getProfilePhoto_local("my_pic");
    // The centre becomes the origin, since on_draw places the picture by its middle at x, y.
    if (!Script_isSpriteNative(spr_profile))
      g.sprites().set_origin(spr_profile, g.sprites().width(spr_profile) / 2.0, g.sprites().height(spr_profile) / 2.0);
  } else if (n == 15) {
    // The server keeps the ranking, wins and losses; the profile file holds the last ones read.
    const std::string ref = layout::user(own_uid(g));
    // The request id is kept so that on_backend_result can tell this answer from other reads.
    if (!ref.empty()) userNode_ind = Firebase_RealTime_Node_read_once(ref);
  } else if (n == 3) {
    goX = xstart;
    const double w = g.room_width();
    // In a room 1000 wide a choice starts at 1100; its goal moves from 300 to 1300, so it passes
    // its start on the way out and on_step destroys it.
    g.for_each<Obj_ProfileSection_choose_default>([w](auto& c) { c.goX = c.goX.value_or(c.x) + w; });
    g.for_each<Obj_ProfileSection_choose_gallery>([w](auto& c) { c.goX = c.goX.value_or(c.x) + w; });
  }
}

void Obj_ProfileSection_myPic::choose_builtin(const std::string& sprite_name) {
  const std::string uid = own_uid(game());
  if (uid.empty()) return;
  // Kept and sent again until stored; a first failure still shows the failure popup.
  setPhotoListener = keep_own_write(game(), layout::user_photo(uid), json_string_literal(sprite_name));
}

void Obj_ProfileSection_myPic::open_gallery() {
  Game& g = game();
  // Opened on every platform: the desktop list hands its file to the native gallery answer, which
  // then arrives in on_backend_result like a phone's.
  g.native().gallery_open();
  if (!g.platform().is_phone()) g.create<Obj_Gallery_desktop>(0, 0, -100);
}

// Tests run from cheap to costly: file size, leading bytes, then a real decode. The first one that
// fails gives the text shown to the player.
std::string picture_refusal(Game& game, const std::string& path) {
  std::error_code ec;
  // With the error code a missing or unreadable file is reported through ec instead of an
  // exception.
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return "the picture cannot be read";
  if (size > kMaxPictureBytes) return "picture larger than " + std::to_string(kMaxPictureBytes / (1024 * 1024)) + " MB";
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // The byte count is tested as well, so a file too short for the signature is refused.
  const bool png = in.gcount() == 8 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G';
  const bool jpeg = in.gcount() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (!png && !jpeg) return "not a PNG or JPEG picture";
  const SpriteId probe = game.sprites().add_from_file(path, 1, 0, 0);
  if (probe == kNoSprite) return "the picture cannot be read";
  // 1LL widens the product before multiplying, so large sides cannot overflow an int. The limit is
  // on the area: 8192 x 2048 equals 4096 x 4096 and passes.
  const long long pixels = 1LL * game.sprites().width(probe) * game.sprites().height(probe);
  game.sprites().remove(probe);
  if (pixels > 1LL * kMaxPictureSide * kMaxPictureSide)
    return "picture larger than " + std::to_string(kMaxPictureSide) + " x " + std::to_string(kMaxPictureSide) + " pixels";
  return "";
}

// Runs the refusal test, starts the upload, then stores a round copy as my_pic.png and reloads it.
// Without a signed-in player only the local part happens.
void Obj_ProfileSection_myPic::gallery_result(const std::string& path) {
  Game& g = game();
  // A picture the server would refuse is not applied here either, and the player is told why.
  if (const std::string why = picture_refusal(g, path); !why.empty()) {
    log_line("FILE: the chosen picture is refused: " + why);
    photo_popup("Profile change\nFailed\n" + why);
    user_event(3);
    return;
  }
  user_event(0);
  const std::string uid = own_uid(g);
  if (!uid.empty()) {
    // Set before the upload starts, because on_backend_result ignores storage events while this
    // path is empty. The chosen file itself is uploaded, not the round cut.
    upload_path = layout::storage_own_picture(uid);
    Firebase_Storage_Upload(path, upload_path);
    forget_own_write(g, layout::user_photo(uid));  // an earlier built-in choice must not come back
    Firebase_RealTime_Reference_delete(layout::user_photo(uid));
  }
  const SpriteId picked = g.sprites().add_from_file(path, 1, 0, 0);
  if (picked != kNoSprite) {
    const SpriteId cut = Script_sprite_mask_circle(picked, 196, 196, 98, 98);
    g.save_folder().remove("my_pic.png");
    if (!g.sprites().save_png(cut, 0, my_pic_path(g))) log_line("FILE: my_pic.png could not be written");
    g.sprites().remove(cut);
  } else {
    log_line("FILE: the chosen picture could not be read");
  }
  // Has to follow the save, so that the reload finds the new my_pic.png.
  user_event(0);
  user_event(3);
}

void Obj_ProfileSection_myPic::photo_popup(const std::string& text) {
  auto* p = game().create<Obj_Popup_ok>(0, 0, -100);
  p->text = text;
}

// Gallery answers are taken from the native data first; everything else is decoded as a database
// or storage result and matched by request id or upload path, since other objects' results arrive
// here too.
void Obj_ProfileSection_myPic::on_backend_result() {
  Game& g = game();
  const nlohmann::json& native = g.native_data();
  const auto type = native.is_object() ? native.find("type") : native.end();
  if (type != native.end() && type->is_string() && type->get<std::string>() == "Gallery") {
    if (native.contains("path") && native["path"].is_string()) gallery_result(native["path"].get<std::string>());
    return;
  }
  const Envelope e = decode_envelope(FirebaseREST_asyncCompatibility(g));
  if (e.type != Firebase_AsyncType()) return;
  if (e.event == "RealTime_Node_read_once") {
    if (userNode_ind == kNoone || e.id != userNode_ind) return;
    userNode_ind = kNoone;
    if (e.exists == 1) take_counted_numbers(g, parse_json(e.value_text()));
    return;
  }
  if (e.event == "RealTime_Node_set") {
    if (setPhotoListener == kNoone || e.id != setPhotoListener) return;
    // An answer that does not exist, or whose value is 0 or false, counts as a failure; any other
    // value counts as stored.
    const bool failed = !e.exists || (e.value.is_number() && e.value.get<double>() == 0) ||
                        (e.value.is_boolean() && !e.value.get<bool>());
    if (failed) photo_popup("Profile change\nFailed");
    else load_porcent = 100;
    return;
  }
  if (e.event.rfind("Storage_Upload_", 0) != 0 || upload_path.empty()) return;
  const nlohmann::json v = parse_json(e.value_text());
  // A result that names no path is accepted as belonging to the current upload.
  if (v.is_object() && v.contains("Path") && v["Path"] != upload_path) return;  // another upload
  if (e.event == "Storage_Upload_OnProgress") {
    // The native layer's counts; anything but two numbers shows no progress.
    auto count = [&](const char* name) {
      const auto it = v.is_object() ? v.find(name) : v.end();
      return it != v.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    const double done = count("BytesTransferred");
    const double total = count("TotalByteCount");
    // A missing or zero total leaves the ring as it was and avoids dividing by zero; 1 MB of 4 MB
    // gives 25.
    if (total > 0) load_porcent = 100 * done / total;
  } else if (e.event == "Storage_Upload_OnSuccess") {
    // The ring is not hidden here: a target of 100 lets it run on until draw_progress_ring ends it
    // past 98.
    load_porcent = 100;
    upload_path.clear();
  } else if (e.event == "Storage_Upload_OnFailure") {
    load_porcent.reset();
    upload_path.clear();
    photo_popup("Profile upload\nFailed");
  }
}

void Obj_ProfileSection_myPic::draw_progress_ring() {
  if (!load_porcent) return;
  // Closes a fifteenth of the gap per drawn frame: with a target of 60 the ring shows 4, then
  // about 7.7. A target of 98 or less never ends the ring, it only waits there.
  load_porcent_draw += (*load_porcent - load_porcent_draw) / 15;
  if (load_porcent_draw > 98) {
    load_porcent_draw = 0;
    load_porcent.reset();
    return;
  }
  Draw& d = game().draw();
  d.set_color(kWhite);
  d.set_alpha(0.75 * alpha);
  // 3.6 turns percent into degrees, so 25 percent spans 90.
  draw_circle_curve(d, x, y, 50, 30, 0, load_porcent_draw * 3.6, 1, 0);
  draw_circle_curve(d, x, y, 80, 40, 0, load_porcent_draw * 3.6, 10, 1);
  d.set_alpha(1);
}

void Obj_ProfileSection_myPic::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  if (g.sprites().exists(spr_profile)) {
    // The lower bound of 1 keeps a zero width from dividing by zero.
    const double s = kPhotoDiameter / std::max(1, g.sprites().width(spr_profile));
    d.sprite_ext(spr_profile, 0, x, y, s, s, 0, kWhite, alpha);
  }
  draw_self();
  draw_progress_ring();
  const SpriteId badge = g.sprites().find("Sprite_ranking");
  const double by = y + g.sprites().height(sprite_index) / 2.0 - 20;
  d.sprite_ext(badge, 0, x, by, 1, 1, 0, kWhite, alpha);
  d.set_font(g.fonts().find(kFontNumbers));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.set_alpha(alpha);
  d.set_color(kWhite);
  d.text(x, by, number_to_text(ranking));
  d.set_alpha(1);
  if (spr_flag != kNoSprite) d.sprite_ext(spr_flag, 0, x + 70, y - 70, 1, 1, 0, kWhite, alpha);
}

// Clearing the id after the removal keeps a later event 0 from removing the same sprite again.
void Obj_ProfileSection_myPic::on_room_end() {
  if (spr_profile != kNoSprite && !Script_isSpriteNative(spr_profile)) game().sprites().remove(spr_profile);
  spr_profile = kNoSprite;
}

// ---- choices ----

void Obj_ProfileSection_choose_default::on_create() { image_xscale = image_yscale = 0.65; }

void Obj_ProfileSection_choose_default::on_step() {
  // press() sets spr only after the object has been created, so the sprite is taken over here and
  // not in on_create.
  if (sprite_index != spr) sprite_index = spr;
  Obj_ProfileSection_move::on_step();
  // Opening moves the choice left of its start and waiting keeps it exactly there, so only the
  // closing glide makes this true.
  if (x > xstart) destroy();
}

void Obj_ProfileSection_choose_default::on_draw() { draw_self(); }

// The choices glide in from beyond the right edge; each is reachable once on the screen.
void Obj_ProfileSection_choose_default::focus_targets(std::vector<FocusTarget>& out) const {
  Game& g = game();
  if (!g.sprites().exists(spr) || x > g.room_width()) return;
  const std::string name = g.sprites().name(spr);
  // "Sprite_profile_3" gives "picture 3".
  out.push_back(focus_target_of(*this, Layer::world, "picture " + name.substr(name.rfind('_') + 1)));
}

void Obj_ProfileSection_choose_gallery::focus_targets(std::vector<FocusTarget>& out) const {
  if (x <= game().room_width()) out.push_back(focus_target_of(*this, Layer::world, "gallery"));
}

// The picture is written to my_pic.png before the photo gets event 0, which reloads it. A profile
// that cannot be loaded skips only the "photo" entry; the picture is still applied.
void Obj_ProfileSection_choose_default::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g) || !g.sprites().exists(spr)) return;
  Script_Sound_Adapter_play(g, kSoundChoice, 100, false);
  g.save_folder().remove("my_pic.png");
  const std::string name = g.sprites().name(spr);
  if (auto map = load_profile(g)) {
    (*map)["photo"] = name;
    save_profile(g, *map);
  }
  if (!g.sprites().save_png(spr, 0, my_pic_path(g))) log_line("FILE: my_pic.png could not be written");
  if (auto* photo = g.first<Obj_ProfileSection_myPic>()) {
    photo->choose_builtin(name);
    photo->user_event(3);
    photo->user_event(0);
  }
}

void Obj_ProfileSection_choose_gallery::on_create() { sprite_index = game().sprites().find(kSpriteGallery); }

void Obj_ProfileSection_choose_gallery::on_step() {
  Obj_ProfileSection_move::on_step();
  if (x > xstart) destroy();
}

void Obj_ProfileSection_choose_gallery::on_pressed() {
  Game& g = game();
  if (Script_Popup_isOn(g)) return;
  Script_Sound_Adapter_play(g, kSoundChoice, 100, false);
  // The chooser stays open behind the gallery; gallery_result closes it once a picture arrives,
  // accepted or refused.
  if (auto* photo = g.first<Obj_ProfileSection_myPic>()) photo->open_gallery();
}

}  // namespace dd
