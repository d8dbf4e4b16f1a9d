/*
 * Pins down the strings that the layout functions build, without a server. References are taken
 * apart by reference_segments and joined again, so the test compares plain database paths, while
 * storage paths and challenge keys are compared as they are returned. Arguments that would not
 * stay one path segment, such as an empty id, dots or a slash, must give an empty string.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backend/reference.h"
#include "online/layout/layout.h"

namespace dd {
namespace {

// Turns a reference into a path and names the two ways it can fail: an empty reference means that
// the layout refused its argument, while one that reference_segments cannot split is malformed.
// Keeping them apart stops a broken reference from passing as a refusal.
std::string path_of(const std::string& ref) {
  if (ref.empty()) return "<refused>";
  const auto segments = reference_segments(ref);
  if (!segments) return "<malformed>";
  std::string out;
  for (const std::string& s : *segments) out += (out.empty() ? "" : "/") + s;
  return out;
}

TEST(DatabaseLayout, EveryPathHasTheShapeOfTheSharedTree) {
  struct Case {
    std::string ref;
    const char* path;
  };
  const Case cases[] = {
      {layout::user("u1"), "Users/u1"},
      {layout::user_name("u1"), "Users/u1/name"},
      {layout::user_photo("u1"), "Users/u1/photo"},
      {layout::user_ranking("u1"), "Users/u1/ranking"},
      {layout::user_wins("u1"), "Users/u1/wins"},
      {layout::user_losses("u1"), "Users/u1/losses"},
      {layout::user_country("u1"), "Users/u1/country"},
      {layout::user_uid("u1"), "Users/u1/uid"},
      {layout::user_fcm("u1"), "Private/u1/FCM"},
      {layout::user_updates("u1"), "Private/u1/updates"},
      {layout::match("k8"), "Matchmaking/Games/k8"},
      {layout::match_player("k8", "P1"), "Matchmaking/Games/k8/P1"},
      {layout::match_player("k8", "P2"), "Matchmaking/Games/k8/P2"},
      {layout::match_wins("k8", "P1"), "Matchmaking/Games/k8/P1_wins"},
      {layout::match_wins("k8", "P2"), "Matchmaking/Games/k8/P2_wins"},
      {layout::match_state("k8"), "Matchmaking/Games/k8/match"},
      {layout::match_last_update("k8"), "Matchmaking/Games/k8/match/lastUpdate"},
      {layout::match_interaction("k8"), "Matchmaking/Games/k8/interaction"},
      {layout::match_heartbeat("k8", "P2"), "Matchmaking/Games/k8/interaction/P2"},
      {layout::match_chat_inbox("k8", "P1"), "Matchmaking/Games/k8/interaction/chat/P1"},
      {layout::code_entry("AB12"), "Matchmaking/Codes/AB12"},
      {layout::visible_player("u1"), "Matchmaking/visiblePlayers/u1"},
      {layout::versions_depressed(), "versions/depressed"},
      // a placeholder must stay one segment of its own
      {layout::user(""), "<refused>"},
      {layout::user_name(".."), "<refused>"},
      {layout::user_photo("a/b"), "<refused>"},
      {layout::match("x/../Users"), "<refused>"},
      {layout::code_entry("."), "<refused>"},
      {layout::match_player("k8", "P3"), "<refused>"},
      {layout::match_chat_inbox("k8", ""), "<refused>"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_of(c.ref), c.path) << c.path;
}

TEST(DatabaseLayout, StoragePathsAndChallengeKeys) {
  EXPECT_EQ(layout::storage_own_picture("u1"), "/u1.png");
  EXPECT_EQ(layout::storage_picture_200("u1"), "/u1_200x200.png");
  EXPECT_EQ(layout::storage_own_picture(".."), "");
  EXPECT_EQ(layout::storage_own_picture("a/b"), "");
  struct Keys {
    const char* a;
    const char* b;
    const char* key;
  };
  // The smaller uid by byte order comes first, so both players work out the same key whichever of
  // them is a: b7 with a9 and a9 with b7 both give a9b7. Capital Z sorts before small a, and ab
  // before the longer abc.
  const Keys keys[] = {{"b7", "a9", "a9b7"}, {"a9", "b7", "a9b7"}, {"Zz", "aa", "Zzaa"}, {"ab", "abc", "ababc"},
                      // Without both players there is no key (one uid alone would name another match).
                      {"", "u1", ""}, {"u1", "", ""}, {"", "", ""}};
  for (const Keys& k : keys) EXPECT_EQ(layout::challenge_context(k.a, k.b), k.key) << k.a << " " << k.b;
}

}  // namespace
}  // namespace dd
