// Payloads and the one handler every notice goes through.
#include <cmath>

#include "art/notify/notify_art.h"
#include "backend/reference.h"
#include "base/player_text.h"
#include "match/screen/match_screen.h"
#include "online/notify/notify.h"
#include "store/profile.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "match/screen/match_choice.h"
#include "online/match/match_context.h"

namespace dd {

namespace {

// Only ASCII letters and digits, '-' and '_' pass, so a text that passes holds no '/', '.' or
// space and can serve as one path segment or file name. Empty text fails; a text of exactly max
// characters passes.
bool key_chars(std::string_view s, std::size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// "pressed" is a number or a numeric text; anything else counts as 0 (not a tap to follow).
double pressed_value(const nlohmann::json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    char* end = nullptr;
    // The whole text must be a number: "1" gives 1, while "1x" leaves end at the 'x' and falls
    // through to 0. The empty text needs its own test because end would already stand on its
    // terminator, and isfinite turns away "inf" and "nan", which strtod accepts.
    const double d = std::strtod(s.c_str(), &end);
    if (!s.empty() && end && *end == '\0' && std::isfinite(d)) return d;
  }
  return 0;
}

// A member of the wrong type reads like a missing one, so a bad "player" costs only the name and
// not the whole notice.
std::string text_or_empty(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool is_match_key(std::string_view key) { return key_chars(key, 256); }
bool is_safe_uid(std::string_view uid) { return key_chars(uid, 128); }

// The first check that fails decides the reason; on success *why is left untouched.
std::optional<NoticePayload> parse_notice_payload(std::string_view text, std::string* why) {
  auto fail = [&](const char* reason) -> std::optional<NoticePayload> {
    if (why) *why = reason;
    return std::nullopt;
  };
  const nlohmann::json doc = parse_json(text);
  if (!doc.is_object()) return fail("not a JSON object");
  auto context = doc.find("context");
  if (context == doc.end()) return fail("no context");
  if (!context->is_string()) return fail("context is not a text");
  NoticePayload p;
  p.context = context->get<std::string>();
  if (p.context != "CPU" && !is_match_key(p.context)) return fail("context is not a match key");
  if (auto uid = doc.find("uid"); uid != doc.end()) {
    // A missing uid is fine and stays "", but one that is present and empty or malformed refuses
    // the whole payload, because the banner builds a file name and a database path from it.
    if (!uid->is_string() || !is_safe_uid(uid->get_ref<const std::string&>())) return fail("uid is not a safe uid");
    p.uid = uid->get<std::string>();
  }
  // Absent and 0 stay distinct: the handler goes on towards a banner when "pressed" is absent and
  // does nothing more when it is 0.
  if (auto pressed = doc.find("pressed"); pressed != doc.end()) p.pressed = pressed_value(*pressed);
  p.player = text_or_empty(doc, "player");
  auto message = doc.find("isMessage");
  // Only the JSON value true counts; 1 or "true" leaves a move notice.
  p.is_message = message != doc.end() && message->is_boolean() && message->get<bool>();
  return p;
}

int cpu_reminder_level(Game& game) {
  const std::optional<ProtectedMap> profile = load_profile(game);
  if (!profile) return 1;
  auto it = profile->find("vsCPU_progress");
  if (it == profile->end() || !it->is_number()) return 1;
  const double p = it->get<double>();
  if (p == 0 || !std::isfinite(p)) return 1;
  const double level = std::ceil((p + 1) / 5);
  // Progress 4 gives level 1, 5 gives ceil(1.2) = 2, and 20 gives 5, cut to 4. Clamping before the
  // cast keeps a huge stored number from overflowing the int, and negative progress ends at 1.
  return static_cast<int>(std::clamp(level, 1.0, 4.0));
}

void start_cpu_reminder_match(Game& game) {
  match_choice(game).vsIA = 1;
  match_choice(game).dif = cpu_reminder_level(game);
  auto* intent = game.create<Obj_intent>(0, 0);
  intent->json = Scr_Droplane_init_cpu(game).dump();
  // From inside Room_Game a restart begins the new match; the choice and the intent are set before
  // either call.
  if (game.room() == "Room_Game") game.room_restart();
  else game.room_goto("Room_Game");
}

void Script_Notifications_inGame(const std::string& payload) { Script_Notifications_inGame(game_now(), payload); }

void Script_Notifications_inGame(Game& game, const std::string& payload) {
  std::string why;
  const std::optional<NoticePayload> p = parse_notice_payload(payload, &why);
  if (!p) {
    game.debug_log("NOTICE: ignored a payload: " + why);
    return;
  }
  // Tested before "pressed", so a CPU payload starts its match whether or not it was tapped.
  if (p->context == "CPU") {
    start_cpu_reminder_match(game);
    return;
  }
  if (p->pressed) {
    if (*p->pressed != 0) {
      online_match_choice(game).context = p->context;
      game.room_goto(kRoomGameOnline);
    }
    return;
  }
  // The match screen showing this match picks the change up itself.
  const std::optional<std::string>& shown = online_match_choice(game).context;
  // Both conditions are needed: in another room, or with another match on screen, the notice still
  // reaches the listeners and the banner.
  if (game.room() == kRoomGameOnline && shown && *shown == p->context) return;

  game.for_each<Instance>([&](Instance& i) {
    // MatchNoticeListener is not derived from Instance, so each live instance is asked at run time
    // whether it also implements it.
    if (auto* listener = dynamic_cast<MatchNoticeListener*>(&i)) listener->on_match_notice(p->context);
  });

  // One banner per match: a second notice reuses the first, even one sliding out, since reappear
  // replaces its "closing" state. Only the message is renewed then; the name and uid stay.
  Obj_inAppNotifications* banner = nullptr;
  game.for_each<Obj_inAppNotifications>([&](Obj_inAppNotifications& b) {
    if (!banner && b.context == p->context) banner = &b;
  });
  Script_Sound_Adapter_play(game, kSoundChime, 50, false);
  const std::string player = clean_player_name(p->player);
  if (banner) {
    banner->reappear();
  } else {
    const SpriteId body = game.sprites().find(kSpriteBannerBody);
    // Starts one body width left of the camera, just out of view, and on_create aims it at the
    // camera's left edge. The uid must be filled in right here, because the alarm set in on_create
    // reads it a frame later to find the photo.
    banner = game.create<Obj_inAppNotifications>(game.camera().x - game.sprites().width(body), 200, -200);
    banner->context = p->context;
    banner->nickname = player;
    banner->uid = p->uid;
  }
  banner->message = p->is_message ? "New message" : "Your turn";
  game.announce(player.empty() ? banner->message : player + ": " + banner->message);

  // A desktop player looking at another window (or another tab, in the browser) also gets a
  // desktop notification; clicking it comes back to the game on this match. Phones have push.
  const PlatformName platform = game.platform().name();
  if ((platform == PlatformName::desktop || platform == PlatformName::browser) && !game.native().window_focused()) {
    const std::string title = player.empty() ? std::string("Droplane Didizu") : player;
    game.native().desktop_notification_show(title, banner->message, p->context);
  }
}

}  // namespace dd
