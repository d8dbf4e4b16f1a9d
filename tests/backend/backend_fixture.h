#pragma once
// Test helpers: a small headless game and an instance that records every envelope it is handed.
// The temporary folder and the frame stepping that waits for real HTTP replies come from
// tests/support.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/net/http.h"
#include "tests/support/headless_game.h"
#include "tests/support/frames.h"
#include "tests/support/temp_dir.h"

namespace dd::test {

/// One envelope as a handler saw it, with the frame it arrived in.
struct Seen {
  Envelope envelope;
  std::string text;
  long long frame = 0;
  std::string user_info;  ///< Firebase_Auth_getUserInfo() when the envelope arrived
};

/// Records every backend result event it is handed (persistent, like a screen's watcher).
class Recorder : public Instance {
 public:
  std::vector<Seen> seen;
  void on_create() override { persistent = true; }
  void on_backend_result() override {
    Seen s;
    s.text = FirebaseREST_asyncCompatibility(game());
    s.envelope = decode_envelope(s.text);
    s.frame = game().frame();
    s.user_info = Firebase_Auth_getUserInfo(game());
    seen.push_back(std::move(s));
  }
  /// The envelopes with that event (optionally only those with a given identity).
  std::vector<Envelope> with_event(const std::string& event, std::optional<InstanceId> id = std::nullopt) const {
    std::vector<Envelope> out;
    for (const Seen& s : seen)
      if (s.envelope.event == event && (!id || s.envelope.id == *id)) out.push_back(s.envelope);
    return out;
  }
  /// Event names in the order they were published by request `id`.
  std::vector<std::string> events_of(InstanceId id) const {
    std::vector<std::string> out;
    for (const Seen& s : seen)
      if (s.envelope.id == id) out.push_back(s.envelope.event);
    return out;
  }
};

/// A small headless game with an empty room, a save folder of its own, and the backend pointed
/// at `server_url` (none: the defaults).
inline std::unique_ptr<Game> make_game(const std::string& data_dir, const std::string& server_url = "",
                                       const std::string& api_key = "test-api-key") {
  GameOptions options = test::headless_options(64, 64);
  options.data_dir = data_dir;
  auto game = std::make_unique<Game>(options);
  Settings settings = Settings::defaults();
  if (!server_url.empty()) settings.point_at_server(server_url);
  settings.api_key = api_key;
  game->set_settings(settings);
  game->add_room({.name = "Room_test", .setup = {}});
  game->start("Room_test");
  game->make_current();
  return game;
}

}  // namespace dd::test
