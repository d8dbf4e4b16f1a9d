// The game's services on their own, without a Game: the rooms and instances list, the view
// over a headless host, the random generator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/host.h"
#include "runtime/random.h"
#include "runtime/rooms.h"
#include "runtime/view.h"

namespace dd {
namespace {

// Writes its ending hooks into a list owned by the test, so the order across several instances can
// be compared. The hooks use log without a null check, so it must be set before a room ends or the
// instance is cleaned up.
struct Note : Instance {
  std::vector<std::string>* log = nullptr;
  std::string tag;
  void on_room_end() override { log->push_back(tag + ":room_end"); }
  void on_clean_up() override { log->push_back(tag + ":clean_up"); }
};

// The fields are filled in after create returns, so they are not yet set while the instance is
// being created.
Note* note(Rooms& rooms, std::vector<std::string>& log, const std::string& tag, bool persistent = false) {
  Note* n = rooms.create<Note>(0, 0);
  n->log = &log;
  n->tag = tag;
  n->persistent = persistent;
  return n;
}

TEST(RoomsAlone, WalksSkipTheDestroyedAndLeaveNewcomersForTheNextWalk) {
  Rooms rooms;
  std::vector<std::string> log;
  Note* a = note(rooms, log, "a");
  Note* b = note(rooms, log, "b");
  // The id is taken while b is alive; after the destroy its pointer must not be used.
  const InstanceId b_id = b->id();
  std::vector<std::string> walked;
  // During the visit to "a", "b" is destroyed and "c" is added. Neither is visited: "b" is already
  // gone and "c" arrived after the walk began.
  rooms.for_each<Note>([&](Note& n) {
    walked.push_back(n.tag);
    if (n.tag == "a") {
      rooms.destroy(b_id);
      note(rooms, log, "c");
    }
  });
  EXPECT_EQ(walked, (std::vector<std::string>{"a"}));
  EXPECT_EQ(rooms.find(b_id), nullptr) << "a destroyed instance is gone at once";
  // The count is a and c, and is right even before sweep runs.
  EXPECT_EQ(rooms.count<Note>(), 2);
  rooms.sweep();
  EXPECT_EQ(rooms.snapshot().size(), 2u);
  EXPECT_EQ(rooms.find<Note>(a->id()), a);
  // An event sent to a destroyed id reports false instead of reaching anyone.
  EXPECT_FALSE(rooms.user_event(b_id, 0));
}

TEST(RoomsAlone, LeavingARoomKeepsThePersistentAndAChangeIsTakenOnce) {
  Rooms rooms;
  rooms.add_room({.name = "Room_a", .width = 300, .height = 500, .setup = {}});
  rooms.add_room({.name = "Room_b", .setup = {}});
  rooms.set_room("Room_a");
  EXPECT_EQ(rooms.room_width(), 300);
  std::vector<std::string> log;
  note(rooms, log, "keep", true);
  note(rooms, log, "go");
  rooms.room_goto("Room_nowhere");
  EXPECT_EQ(rooms.take_pending_room(), std::nullopt) << "an unknown room is refused";
  rooms.room_goto("Room_b");
  // Taking the pending room also clears it, so a change cannot be carried out twice.
  EXPECT_EQ(rooms.take_pending_room(), "Room_b");
  EXPECT_EQ(rooms.take_pending_room(), std::nullopt);
  rooms.leave_room();
  // Each instance hears room_end, persistent or not, before the first clean_up. Only the one that
  // does not persist is then cleaned up.
  EXPECT_EQ(log, (std::vector<std::string>{"keep:room_end", "go:room_end", "go:clean_up"}));
  ASSERT_EQ(rooms.count<Note>(), 1);
  EXPECT_EQ(rooms.first<Note>()->tag, "keep");
  // Unlike leave_room, clear removes persistent instances too.
  rooms.clear();
  EXPECT_EQ(log.back(), "keep:clean_up");
  EXPECT_EQ(rooms.count<Note>(), 0);
}

TEST(ViewAlone, ConvertsBetweenRoomGuiAndWindowThroughTheCamera) {
  auto host = make_headless_host(200, 400);
  View view(*host);
  view.set_camera(100, 50, 400, 800);
  // The screen layer follows the window until it is given a size of its own.
  EXPECT_EQ(view.gui_width(), 200);
  // The camera shows 400 x 800 room units in a 200 x 400 window: (300 - 100) * 200 / 400 = 100 and
  // (450 - 50) * 400 / 800 = 200.
  EXPECT_EQ(view.room_to_window(300, 450), std::make_pair(100.0, 200.0));
  EXPECT_EQ(view.window_to_room(100, 200), std::make_pair(300.0, 450.0));
  view.set_gui_size(800, 1600);
  // The same point on an 800 x 1600 layer: 200 * 800 / 400 = 400 and 400 * 1600 / 800 = 800.
  EXPECT_EQ(view.room_to_gui(300, 450), std::make_pair(400.0, 800.0));
  EXPECT_EQ(view.gui_to_room(400, 800), std::make_pair(300.0, 450.0));
  EXPECT_EQ(view.window_to_gui(100, 200), std::make_pair(400.0, 800.0));
  // One zero side resets the pair, so the height of 10 is not used.
  view.set_gui_size(0, 10);
  EXPECT_EQ(view.gui_height(), 400) << "a size of 0 goes back to the window";
}

TEST(ViewAlone, AResizeIsToldToTheListenerAndMarksOnlyTheNextFrame) {
  auto host = make_headless_host(200, 400);
  View view(*host);
  std::vector<std::pair<int, int>> told;
  view.set_resize_listener([&](int w, int h) { told.emplace_back(w, h); });
  view.set_window_size(0, 300);
  EXPECT_TRUE(told.empty()) << "a size of 0 is ignored";
  view.begin_frame(false);
  EXPECT_FALSE(view.window_resized());
  // The listener hears of the new size at once, but window_resized turns true only at the next
  // begin_frame and lasts for that one frame.
  view.set_window_size(300, 600);
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{300, 600}}));
  EXPECT_EQ(view.window_width(), 300);
  view.begin_frame(false);
  EXPECT_TRUE(view.window_resized());
  view.begin_frame(false);
  EXPECT_FALSE(view.window_resized());
  view.begin_frame(true);
  EXPECT_TRUE(view.window_resized()) << "the host's own resize counts too";
}

TEST(RandomAlone, ASeedRepeatsItsSequenceAndNegativeBoundsTurnAround) {
  Random a(42), b(42);
  std::vector<long long> first;
  for (int i = 0; i < 20; ++i) {
    first.push_back(a.irandom(1000));
    EXPECT_EQ(first.back(), b.irandom(1000));
  }
  // Setting the seed again restarts the sequence from its beginning, even after 20 draws.
  a.set_seed(42);
  for (long long v : first) EXPECT_EQ(a.irandom(1000), v);
  // The results are random, so many draws are checked against the bounds: -3 gives -3 to 0, and
  // the reversed pair 5, 2 gives 2 to 5, ends included.
  for (int i = 0; i < 200; ++i) {
    const long long n = a.irandom(-3);
    ASSERT_GE(n, -3);
    ASSERT_LE(n, 0);
    const long long k = a.irandom_range(5, 2);
    ASSERT_GE(k, 2);
    ASSERT_LE(k, 5);
  }
}

}  // namespace
}  // namespace dd
