/*
 * Finds out the player's country and turns it into a flag picture. The lookup object ends at
 * creation when a country is already stored; otherwise its timer waits for a uid and sends one
 * request. The HTTP result is then saved, turned into a sprite and handed to the live flag
 * holders.
 */
#include "profile/geo/geo.h"

#include "art/profile/profile_art.h"
#include "backend/backend.h"
#include "runtime/files/protected_map.h"
#include "runtime/files/save_folder.h"
#include "runtime/game.h"

#include <cctype>

namespace dd {

namespace {

// A country code names a picture; only letters, digits, '-' and '_' can be part of one.
bool usable_code(std::string_view code) {
  if (code.empty() || code.size() > 16) return false;
  // The cast is needed because isalnum is undefined for a negative char, which a byte above 127
  // can be.
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

std::optional<std::string> stored_country(Game& game) {
  const auto map = load_protected_map(game.save_folder(), kGeoFile);
  if (!map) return std::nullopt;
  const auto it = map->find("country");
  // A country that is not a string counts as missing, so the lookup runs again.
  if (it == map->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

SpriteId flag_sprite(Game& game, std::string_view code) {
  if (!usable_code(code)) return kNoSprite;
  return game.sprites().find(std::string(kFlagPrefix) + std::string(code));
}

void Obj_GeoLocation::on_create() {
  if (stored_country(game())) {
    destroy();
    return;
  }
  myUid = signed_in_uid(game());
  request_http = -1;
  country_code.clear();
  alarm[0] = 1;
}

void Obj_GeoLocation::on_alarm(int n) {
  if (n != 0) return;
  myUid = signed_in_uid(game());
  if (myUid.empty()) {
    // Not signed in yet: look again in 30 frames. Once a uid is there the timer is not set again,
    // so only one request goes out.
    alarm[0] = 30;
    return;
  }
  const std::string body = FirebaseREST_KeyValue("token", Firebase_Auth_getIdTokenLocal(game()));
  request_http = Firebase_Functions_Call(cloud_function_url(game(), "geoLocation_set"), body);
}

void Obj_GeoLocation::on_http(const HttpResult& result) {
  // The handle is -1 until the request is sent, so results that belong to other requests are
  // passed over.
  if (request_http < 0 || result.handle != request_http) return;
  if (result.transfer != HttpTransfer::complete) return;  // still running, or failed: wait
  if (result.http_status != 200 || result.body.find("error") != std::string::npos) {
    log_line("NET: country lookup answered " + std::to_string(result.http_status) + "; nothing saved");
    destroy();
    return;
  }
  country_code = FirebaseREST_stringFIX(result.body);
  // A failed save is only logged; the flag is still shown from the code in memory.
  if (!save_protected_map(game().save_folder(), kGeoFile, ProtectedMap{{"country", country_code}}))
    log_line("FILE: GeoFile.dat could not be written");
  const SpriteId flag = flag_sprite(game(), country_code);
  for (FlagHolder* holder : game().all<FlagHolder>()) holder->set_flag(flag);
  destroy();
}

}  // namespace dd
