// The one schedule of growing pauses every retry of the game follows.

#include <gtest/gtest.h>

#include <vector>

#include "backend/auth.h"
#include "backend/backoff.h"

namespace dd {
namespace {

TEST(Backoff, EveryRetryDoublesItsPauseFromItsFirstUpToItsCeiling) {
  struct Case {
    const char* what;
    std::vector<int> frames;  // after 1, 2, 3 ... failures in a row
    std::vector<int> expected;
  };
  std::vector<int> sign_in, chat, heartbeat;
  RepeatingWrite beat(90, 900);
  for (int n = 1; n <= 7; ++n) {
    sign_in.push_back(sign_in_retry_frames(n));
    chat.push_back(backoff_frames(n, 8 * 30));
    beat.sent(100 + n);
    Envelope failed;
    failed.id = 100 + n;
    heartbeat.push_back(beat.result(failed).value_or(-1));
  }
  const Case cases[] = {
      {"sign-in: 1 s up to 60 s", sign_in, {30, 60, 120, 240, 480, 960, 1800}},
      {"chat: 1, 2, 4, 8 s", chat, {30, 60, 120, 240, 240, 240, 240}},
      {"heartbeat: its period x 2, x 4 ... up to 30 s", heartbeat, {180, 360, 720, 900, 900, 900, 900}},
      {"no failure counts as one", {Backoff(30, 900).frames(0)}, {30}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.frames, c.expected) << c.what;
  // A stored beat resets the schedule.
  beat.sent(200);
  Envelope stored;
  stored.id = 200;
  stored.exists = 1;
  EXPECT_FALSE(beat.result(stored).has_value());
  beat.sent(201);
  Envelope failed;
  failed.id = 201;
  EXPECT_EQ(beat.result(failed), 180);
}

}  // namespace
}  // namespace dd
