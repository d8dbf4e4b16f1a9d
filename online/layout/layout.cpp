/*
 * Builds the database and storage paths of the online features from uids, match keys and seats.
 * Database paths with a variable part go through one helper that refuses a value which would not
 * stay a single segment; seats are checked separately by the functions that take them. A refused
 * value gives "", so callers must test for an empty path before using it.
 */
#include "online/layout/layout.h"

#include <algorithm>

#include "backend/reference.h"

namespace dd::layout {
namespace {

// The segments under a placeholder, or "" when the placeholder would not stay one segment.
std::string under(std::vector<std::string> before, std::string_view placeholder,
                  std::vector<std::string> after = {}) {
  // A value such as "a/b" would add a level and point at another node. The segments in `after`
  // aren't checked here, so callers pass fixed names or a seat that is_seat has accepted.
  if (!is_valid_placeholder(placeholder)) return "";
  before.emplace_back(placeholder);
  before.insert(before.end(), after.begin(), after.end());
  return reference_from_segments(before);
}

bool is_seat(std::string_view seat) { return seat == kSeatP1 || seat == kSeatP2; }

std::string storage_name(std::string_view uid, std::string_view suffix) {
  // Storage names are joined by hand, so the slash test is repeated here: "abc" with
  // "_200x200.png" gives "/abc_200x200.png".
  if (!is_valid_placeholder(uid)) return "";
  return "/" + std::string(uid) + std::string(suffix);
}

}  // namespace

bool is_valid_placeholder(std::string_view value) {
  // Tests just that the value stays one path segment. Other characters a database key can't hold
  // still pass, and code that reads keys from files has to test for them itself.
  return !value.empty() && value != "." && value != ".." && value.find('/') == std::string_view::npos;
}

std::string user(std::string_view uid) { return under({"Users"}, uid); }
std::string user_name(std::string_view uid) { return under({"Users"}, uid, {"name"}); }
std::string user_photo(std::string_view uid) { return under({"Users"}, uid, {"photo"}); }
std::string user_ranking(std::string_view uid) { return under({"Users"}, uid, {"ranking"}); }
std::string user_wins(std::string_view uid) { return under({"Users"}, uid, {"wins"}); }
std::string user_losses(std::string_view uid) { return under({"Users"}, uid, {"losses"}); }
std::string user_country(std::string_view uid) { return under({"Users"}, uid, {"country"}); }
std::string user_uid(std::string_view uid) { return under({"Users"}, uid, {"uid"}); }
// This path and the next lie under "Private", apart from the members under "Users".
std::string user_fcm(std::string_view uid) { return under({"Private"}, uid, {"FCM"}); }
std::string user_updates(std::string_view uid) { return under({"Private"}, uid, {"updates"}); }

std::string match(std::string_view context) { return under({"Matchmaking", "Games"}, context); }

std::string match_player(std::string_view context, std::string_view seat) {
  if (!is_seat(seat)) return "";
  return under({"Matchmaking", "Games"}, context, {std::string(seat)});
}

std::string match_wins(std::string_view context, std::string_view seat) {
  if (!is_seat(seat)) return "";
  // The seat is part of the member name here, so "P1_wins" is a sibling of the "P1" node and not a
  // child of it.
  return under({"Matchmaking", "Games"}, context, {std::string(seat) + "_wins"});
}

std::string match_state(std::string_view context) { return under({"Matchmaking", "Games"}, context, {"match"}); }

std::string match_last_update(std::string_view context) {
  return under({"Matchmaking", "Games"}, context, {"match", "lastUpdate"});
}

std::string match_interaction(std::string_view context) {
  return under({"Matchmaking", "Games"}, context, {"interaction"});
}

std::string match_heartbeat(std::string_view context, std::string_view seat) {
  if (!is_seat(seat)) return "";
  // The heartbeat is named by the seat directly under "interaction", beside the "chat" node that
  // holds the inboxes.
  return under({"Matchmaking", "Games"}, context, {"interaction", std::string(seat)});
}

std::string match_chat_inbox(std::string_view context, std::string_view seat) {
  if (!is_seat(seat)) return "";
  return under({"Matchmaking", "Games"}, context, {"interaction", "chat", std::string(seat)});
}

std::string challenge_context(std::string_view uid_a, std::string_view uid_b) {
  // Without both players there is no match: one uid alone would name another key.
  if (uid_a.empty() || uid_b.empty()) return "";
  // std::string_view compares by unsigned character codes, as the key rule asks.
  const auto [low, high] = std::minmax(uid_a, uid_b);
  // The joined key isn't checked here; match() and the other path functions refuse it if it
  // contains a slash.
  return std::string(low) + std::string(high);
}

std::string code_entry(std::string_view code) { return under({"Matchmaking", "Codes"}, code); }
std::string visible_player(std::string_view uid) { return under({"Matchmaking", "visiblePlayers"}, uid); }
std::string versions_depressed() { return reference_from_segments({"versions", "depressed"}); }

std::string storage_own_picture(std::string_view uid) { return storage_name(uid, ".png"); }
std::string storage_picture_200(std::string_view uid) { return storage_name(uid, "_200x200.png"); }

}  // namespace dd::layout
