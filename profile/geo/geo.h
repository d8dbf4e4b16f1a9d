#pragma once
// The country lookup: once per installation the cloud function geoLocation_set is asked for the
// caller's country code (and records it in the player's user node); the answer is kept in
// GeoFile.dat and the profile photo is given the flag "spr_flag_" + code.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/instance.h"
#include "runtime/net/http.h"

namespace dd {

inline constexpr std::string_view kGeoFile = "GeoFile.dat";

/// The country code kept in GeoFile.dat; nullopt when the file is missing, does not load or has
/// no "country".
std::optional<std::string> stored_country(Game& game);
/// The flag picture of a country code, or kNoSprite when there is none.
SpriteId flag_sprite(Game& game, std::string_view code);

/// Implemented by the objects that show the own flag (the profile photo): a finished lookup
/// hands every live one the flag picture.
struct FlagHolder {
  virtual ~FlagHolder() = default;
  virtual void set_flag(SpriteId flag) = 0;
};

/// The lookup object: ends at once when GeoFile.dat holds a country; otherwise waits for
/// sign-in (polling once a second), posts the ID token to geoLocation_set once and saves a
/// country answer. An answer that mentions "error", or any status but 200, saves nothing.
class Obj_GeoLocation : public Instance {
 public:
  std::string myUid;
  HttpHandle request_http = -1;  ///< the request in flight; -1 before it is sent
  std::string country_code;

  void on_create() override;
  void on_alarm(int n) override;
  void on_http(const HttpResult& result) override;
  void on_draw() override {}
  std::string object_name() const override { return "Obj_GeoLocation"; }
};

}  // namespace dd
