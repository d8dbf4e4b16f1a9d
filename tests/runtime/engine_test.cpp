// The engine's contract: frame order, timers, user events, creation and destruction, rooms,
// presses on masks, coordinate conversions, several games in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "runtime/game.h"
#include "runtime/platform/native.h"
#include "runtime/platform/platform.h"
#include "tests/support/headless_game.h"
#include "tests/support/recording_native.h"

namespace dd {
namespace {

using Log = std::vector<std::string>;

// A solid sprite of w x h with its origin at (xo, yo).
SpriteId solid_sprite(Game& g, const std::string& name, int w, int h, double xo, double yo) {
  // One 32-bit word per pixel, with all bits set. The cast makes the product a size_t, and the
  // vector must hold exactly w * h entries to match the frame's declared size.
  PixelFrame f{w, h, std::vector<std::uint32_t>(std::size_t(w) * h, 0xFFFFFFFFu)};
  return g.sprites().add_pixels(name, {f}, xo, yo);
}

// Writes every event it receives into a log, tagged with its name.
struct Recorder : Instance {
  // Stays null until make() or the creating code sets it, which happens after on_create has run.
  // Events that arrive before then, "create" among them, are dropped without an error, so the
  // expected logs below contain no create entries.
  Log* log = nullptr;
  std::string tag = "r";
  void note(const std::string& what) {
    if (log) log->push_back(tag + ":" + what);
  }
  void on_create() override { note("create"); }
  void on_destroy() override { note("destroy"); }
  void on_clean_up() override { note("clean_up"); }
  void on_step() override { note("step"); }
  void on_end_step() override { note("end_step"); }
  void on_alarm(int n) override { note("alarm" + std::to_string(n)); }
  void on_user(int n) override { note("user" + std::to_string(n)); }
  void on_draw() override { note("draw"); }
  void on_draw_gui() override { note("draw_gui"); }
  void on_pressed() override { note("pressed"); }
  void on_released() override { note("released"); }
  void on_global_pressed() override { note("global_pressed"); }
  void on_global_released() override { note("global_released"); }
  void on_room_start() override { note("room_start"); }
  void on_room_end() override { note("room_end"); }
  // Dumps the payload while the event is still running, because native_data() is null again once
  // delivery is over.
  void on_backend_result() override { note("backend_result " + game().native_data().dump()); }
};

// Adds nothing to Recorder. It exists so that type queries have a base and a derived type to tell
// apart.
struct Derived : Recorder {};

class Engine : public ::testing::Test {
 protected:
  Log log;  // before the game: instances write to it until the game is gone
  Game game{test::headless_options()};
  void SetUp() override {
    // Both rooms have an empty setup, so a test starts with only the instances it makes itself.
    // Room_b is just a destination for room changes.
    game.add_room({.name = "Room_a", .setup = {}});
    game.add_room({.name = "Room_b", .setup = {}});
    game.start("Room_a");
  }
  // Creates the instance first and connects its log second, so on_create runs with the defaults
  // and is not recorded. The position and depth go through create() and are therefore already
  // visible in on_create.
  template <class T = Recorder>
  T* make(const std::string& tag, double x = 0, double y = 0, int depth = 0) {
    T* r = game.create<T>(x, y, depth);
    r->log = &log;
    r->tag = tag;
    return r;
  }
};

// Everything is queued before a single frame: an alarm, a native answer, a room change and a
// press. press_room runs that frame itself, so there is no tick() here. The room change was
// requested before the press but takes effect last, and r is not persistent, so it ends with
// clean_up and never sees a room_start.
TEST_F(Engine, OneFrameRunsItsEventsInTheDocumentedOrder) {
  solid_sprite(game, "Sprite_box", 100, 100, 50, 50);
  Recorder* r = make("r", 360, 640);
  // The press at (360, 640) falls on the centre of this 100 x 100 box. The sprite gives the
  // instance the mask that "pressed" depends on; global_pressed does not need it.
  r->sprite_index = game.sprites().find("Sprite_box");
  // An alarm of 1 set between frames runs out in the very next frame, ahead of the press and step
  // events.
  r->alarm[3] = 1;
  game.post_native_result({{"type", "Test"}});
  game.room_goto("Room_b");
  test::press_room(game, 360, 640);
  const Log expected = {"r:alarm3",    "r:pressed",  "r:global_pressed",
                        "r:step",      "r:end_step", "r:draw",
                        "r:draw_gui",  "r:backend_result {\"type\":\"Test\"}",
                        "r:room_end",  "r:clean_up"};
  EXPECT_EQ(log, expected);
}

TEST_F(Engine, TimerFiresOnTheNthFrameAfterAndNotBefore) {
  // Arms its alarm from its first step. Alarms are handled before steps within a frame, so the
  // countdown begins in the frame after the one that set it. The -1 in set_at marks "not armed
  // yet" and keeps later steps from arming it again.
  struct Timed : Instance {
    int delay = 0;
    long long set_at = -1, fired_at = -1;
    int fired = 0;
    void on_step() override {
      if (set_at < 0) {
        alarm[5] = delay;
        set_at = game().frame();
      }
    }
    void on_alarm(int n) override {
      if (n == 5) {
        fired_at = game().frame();
        ++fired;
      }
    }
  };
  for (int delay : {1, 2, 5, 35}) {
    Timed* t = game.create<Timed>(0, 0);
    t->delay = delay;
    test::tick_frames(game, delay);  // the frame that sets it, then delay - 1 more
    EXPECT_EQ(t->fired, 0) << "delay " << delay;
    // With a delay of 5 set in frame F, the five ticks above cover F to F + 4, and this sixth one
    // is F + 5, where the alarm must fire.
    game.tick();
    EXPECT_EQ(t->fired, 1) << "delay " << delay;
    EXPECT_EQ(t->fired_at - t->set_at, delay);
    // A fired alarm rests at -1, the idle value, which is why the three further frames do not fire
    // it again.
    EXPECT_EQ(t->alarm[5], -1);
    test::tick_frames(game, 3);
    EXPECT_EQ(t->fired, 1) << "an alarm fires once";
    t->destroy();
  }
}

TEST_F(Engine, TimerRearmedInItsOwnEventKeepsItsPeriod) {
  struct Ticker : Instance {
    std::vector<long long> at;
    // Armed outside a frame, so the first tick already counts: the alarm fires on ticks 5, 10, 15
    // and 20, four times within the 21 ticks. If rearming inside the event lost a frame, it would
    // fire on 5, 11 and 17 only, and the size check would fail.
    void on_create() override { alarm[0] = 5; }
    void on_alarm(int) override {
      at.push_back(game().frame());
      alarm[0] = 5;
    }
  };
  Ticker* t = game.create<Ticker>(0, 0);
  test::tick_frames(game, 21);
  ASSERT_EQ(t->at.size(), 4u);
  for (std::size_t i = 1; i < t->at.size(); ++i) EXPECT_EQ(t->at[i] - t->at[i - 1], 5);
}

TEST_F(Engine, UserEventsRunByIdOrDirectlyAndGoneIdsAreRefused) {
  Recorder* r = make("r");
  log.clear();
  // Going through the game looks the instance up by id and reports whether the event was
  // delivered. The direct call on the instance needs no lookup. Both run the handler at once,
  // without waiting for a tick.
  EXPECT_TRUE(game.user_event(r->id(), 15));
  r->user_event(0);
  EXPECT_EQ(log, (Log{"r:user15", "r:user0"}));
  // The id is copied while the instance is still alive. It is refused right after destroy(), with
  // no frame in between.
  const InstanceId id = r->id();
  r->destroy();
  EXPECT_FALSE(game.user_event(id, 1));
}

TEST_F(Engine, CreateRunsAtOnceAndFieldsSetAfterwardsAreSeenByTheFirstStep) {
  struct Seen : Instance {
    // The -1 starting values separate "the event never ran" from "it ran and saw 0". created_with
    // ending at 0 shows that on_create finished inside create(), before the caller could assign
    // 42. created_depth starts at 99 for the same reason.
    int value = 0, created_with = -1, stepped_with = -1;
    double created_x = -1;
    int created_depth = 99;
    void on_create() override {
      created_with = value;
      created_x = x;
      created_depth = depth;
    }
    void on_step() override {
      if (stepped_with < 0) stepped_with = value;
    }
  };
  Seen* s = game.create<Seen>(12, 34, -7);
  EXPECT_EQ(s->created_with, 0);
  EXPECT_EQ(s->created_x, 12);
  EXPECT_EQ(s->created_depth, -7);
  EXPECT_EQ(s->xstart, 12);
  EXPECT_EQ(s->ystart, 34);
  s->value = 42;
  game.tick();
  EXPECT_EQ(s->stepped_with, 42);
}

TEST_F(Engine, DestroyingAndCreatingWhileIteratingIsSafe) {
  // Changes the instance list from inside the step walk: it destroys an instance whose turn is
  // still to come and adds a new one. It must be made before its victim, so that it steps first.
  struct Killer : Recorder {
    InstanceId victim = kNoone;
    bool spawned = false;
    void on_step() override {
      Recorder::on_step();
      // Looks the victim up by id each frame instead of keeping a pointer. From the second frame
      // on, find() returns null and nothing is destroyed twice.
      if (Instance* v = game().find(victim)) v->destroy();
      if (!spawned) {
        spawned = true;
        auto* c = game().create<Recorder>(0, 0);
        c->log = log;
        c->tag = "c";
      }
    }
  };
  Killer* k = make<Killer>("k");
  Recorder* v = make("v");
  const InstanceId victim = v->id();
  k->victim = victim;
  log.clear();
  game.tick();
  // The victim is destroyed before its turn, so it does not step; the new one joins from the
  // end step on; the destroy event runs once.
  EXPECT_EQ(std::count(log.begin(), log.end(), "v:step"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "v:destroy"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "c:step"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "c:end_step"), 1);
  EXPECT_EQ(game.find(victim), nullptr);
  log.clear();
  game.tick();
  EXPECT_EQ(std::count(log.begin(), log.end(), "c:step"), 1);

  // Destroying every instance from inside a walk.
  game.for_each<Recorder>([](Recorder& r) { r.destroy(); });
  // Destroyed instances drop out of typed counts at once, before any tick. The total is checked
  // after the following frame.
  EXPECT_EQ(game.count<Recorder>(), 0);
  game.tick();
  EXPECT_EQ(game.instance_count(), 0);
}

TEST(GameEnd, CleansUpEveryInstanceOnceEvenWhenCleanUpCreatesMore) {
  int cleaned = 0;
  // Each clean-up creates another instance that needs cleaning up, so a teardown that simply ran
  // until nothing was left would never finish.
  struct Spawner : Instance {
    int* cleaned = nullptr;
    void on_clean_up() override {
      ++*cleaned;
      auto* s = game().create<Spawner>(0, 0);
      // The new instance's own clean-up writes through this pointer, so it has to be set before
      // that runs.
      s->cleaned = cleaned;
      // Persistent instances survive a room change, but the end of the game must clean them up
      // too.
      s->persistent = true;
    }
  };
  {
    // The inner scope ends the game before the checks. The counter is declared outside it because
    // the clean-ups write to it while the game is being destroyed.
    Game game(test::headless_options(32, 32));
    game.create<Spawner>(0, 0)->cleaned = &cleaned;
  }
  // Each clean-up spawns one more; the game stops after a bounded number of rounds.
  EXPECT_GE(cleaned, 1);
  // An upper bound, not an exact count: the number of rounds may change as long as it stays small.
  EXPECT_LE(cleaned, 8);
}

TEST_F(Engine, WalksOfATypeIncludeDerivedTypes) {
  make("base");
  make<Derived>("derived");
  EXPECT_EQ(game.count<Recorder>(), 2);
  EXPECT_EQ(game.count<Derived>(), 1);
  EXPECT_EQ(game.all<Recorder>().size(), 2u);
  EXPECT_EQ(game.first<Derived>()->tag, "derived");
  EXPECT_TRUE(game.exists<Derived>());
  int walked = 0;
  game.for_each<Recorder>([&](Recorder&) { ++walked; });
  EXPECT_EQ(walked, 2);
  // Relies on first() returning the earlier instance, the plain Recorder. If it returned the
  // Derived one, the next lookup would succeed and the check would fail.
  Recorder* base = game.first<Recorder>();
  EXPECT_EQ(game.find<Derived>(base->id()), nullptr) << "find answers only for the asked type";
  EXPECT_EQ(game.find<Recorder>(base->id()), base);
}

TEST_F(Engine, IdentitiesNeverRepeat) {
  std::set<InstanceId> seen;
  for (int i = 0; i < 50; ++i) {
    Recorder* r = make("r");
    // insert() reports false in its second member when the id is already in the set.
    EXPECT_TRUE(seen.insert(r->id()).second);
    // Destroying the instance and running a frame each round gives the engine the chance to reuse
    // whatever the old one occupied; its id must still not come back.
    r->destroy();
    game.tick();
  }
}

TEST_F(Engine, RoomChangeKeepsPersistentInstancesAndCleansUpTheRest) {
  Recorder* keep = make("keep");
  keep->persistent = true;
  Recorder* go = make("go");
  const InstanceId go_id = go->id();
  // The setup connects the log while the room is being built, so the new instance's room_start is
  // recorded although its creation is not.
  game.add_room({.name = "Room_c", .setup = [this](Game& g) {
                   auto* n = g.create<Recorder>(0, 0);
                   n->log = &log;
                   n->tag = "new";
                 }});
  log.clear();
  game.room_goto("Room_c");
  EXPECT_EQ(game.room(), "Room_a") << "the change waits for the end of the frame";
  game.tick();
  EXPECT_EQ(game.room(), "Room_c");
  // Stops the test here on a shorter log, because stepping six entries back from the end would
  // then be undefined.
  ASSERT_GE(log.size(), 6u);
  const Log tail(log.end() - 6, log.end());
  // Room end for all, clean-up for the non-persistent, the new room's instances, then room start
  // for every instance once they all exist.
  EXPECT_EQ(tail, (Log{"go:draw_gui", "keep:room_end", "go:room_end", "go:clean_up", "keep:room_start",
                       "new:room_start"}));
  EXPECT_EQ(std::count(log.begin(), log.end(), "go:destroy"), 0) << "leaving a room is not a destroy";
  EXPECT_EQ(game.find(go_id), nullptr);
  EXPECT_EQ(game.find(keep->id()), keep);
}

TEST_F(Engine, RoomRestartRebuildsTheRoomWithNewInstances) {
  // Counts runs of the room's setup: one for the first entry and one for the restart.
  int built = 0;
  game.add_room({.name = "Room_r", .setup = [&built](Game& g) {
                   ++built;
                   g.create<Recorder>(0, 0);
                 }});
  game.room_goto("Room_r");
  game.tick();
  // Kept as an id because the restart replaces the instance. One Recorder with a different id
  // shows that the old one was cleaned up and a new one built.
  const InstanceId first = game.first<Recorder>()->id();
  game.room_restart();
  game.tick();
  EXPECT_EQ(built, 2);
  EXPECT_EQ(game.room(), "Room_r");
  EXPECT_EQ(game.count<Recorder>(), 1);
  EXPECT_NE(game.first<Recorder>()->id(), first);
}

TEST_F(Engine, UnknownRoomIsRefusedAndTheGameStays) {
  // The request is made without an error and dropped; the frame then runs to its end in the old
  // room.
  game.room_goto("Room_missing");
  game.tick();
  EXPECT_EQ(game.room(), "Room_a");
}

TEST_F(Engine, MotionAndAnimationAdvanceEachFrame) {
  PixelFrame f{4, 4, std::vector<std::uint32_t>(16, 0xFFFFFFFFu)};
  // Three identical pictures: only the number of frames matters for image_index.
  const SpriteId s = game.sprites().add_pixels("Sprite_anim", {f, f, f}, 0, 0);
  Recorder* r = make("r", 100, 100);
  r->sprite_index = s;
  r->image_speed = 1;
  r->speed = 2;
  // Room y grows downwards while angles turn counter-clockwise, so 90 degrees lowers y. Four
  // frames at speed 2 go from 100 to 92, and yprevious holds the 94 from before the last move. The
  // comparisons allow a tolerance because the cosine of 90 degrees does not come out as exactly
  // zero.
  r->direction = 90;  // up
  test::tick_frames(game, 4);
  EXPECT_NEAR(r->x, 100, 1e-9);
  EXPECT_NEAR(r->y, 92, 1e-9);
  EXPECT_NEAR(r->yprevious, 94, 1e-9);
  EXPECT_NEAR(r->image_index, 1, 1e-9);  // 4 frames over 3 pictures wraps to 1
}

// One placement of the bar and one point to test. The text in what also becomes the test's name,
// so it must stay unique after punctuation is replaced.
struct MaskCase {
  const char* what;
  double xscale, yscale, angle;
  double px, py;  // offset from the instance's position
  bool hit;
};
// Names the case in test listings (the default prints the raw bytes).
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.what; }

class MaskPresses : public Engine, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskPresses, LandOnTheScaledAndRotatedBox) {
  const MaskCase& c = GetParam();
  solid_sprite(game, "Sprite_bar", 100, 20, 50, 10);  // 100 wide, 20 high, origin in the middle
  Recorder* r = make("r", 300, 500);
  r->sprite_index = game.sprites().find("Sprite_bar");
  r->image_xscale = c.xscale;
  r->image_yscale = c.yscale;
  r->image_angle = c.angle;
  // The same point is checked twice: first against the mask directly, then as a tap that travels
  // through the input path. A failure in only the second points at the pointer conversion or the
  // dispatch.
  EXPECT_EQ(r->point_in_mask(300 + c.px, 500 + c.py), c.hit) << c.what;
  log.clear();
  test::tap_room(game, 300 + c.px, 500 + c.py);
  EXPECT_EQ(std::count(log.begin(), log.end(), "r:pressed"), c.hit ? 1 : 0) << c.what;
  EXPECT_EQ(std::count(log.begin(), log.end(), "r:released"), c.hit ? 1 : 0) << c.what;
  // The global event arrives once whether or not the mask was hit.
  EXPECT_EQ(std::count(log.begin(), log.end(), "r:global_pressed"), 1) << c.what;
}

// The plain bar reaches 50 to each side and 10 up and down. Scaled twice it reaches 100, so 90
// hits and 105 misses; at half size it reaches 25, so 30 misses. Turned 90 degrees, the 50 runs
// vertically and 45 to the side is outside. Turned 45 degrees, (30, -30) lies along the bar about
// 42.4 from the centre, within 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskPresses,
    ::testing::Values(MaskCase{"inside the plain box", 1, 1, 0, 45, 5, true},
                      MaskCase{"beyond the plain box", 1, 1, 0, 60, 0, false},
                      MaskCase{"inside once scaled twice", 2, 1, 0, 90, 0, true},
                      MaskCase{"beyond even scaled", 2, 1, 0, 105, 0, false},
                      MaskCase{"height scaled", 1, 3, 0, 0, 25, true},
                      MaskCase{"turned upright: above is inside", 1, 1, 90, 0, -45, true},
                      MaskCase{"turned upright: beside is outside", 1, 1, 90, 45, 0, false},
                      MaskCase{"turned 45 degrees", 1, 1, 45, 30, -30, true},
                      MaskCase{"mirrored keeps the box", -1, 1, 0, -45, 0, true},
                      MaskCase{"half size", 0.5, 0.5, 0, 30, 0, false}),
    [](const ::testing::TestParamInfo<MaskCase>& info) {
      std::string n = info.param.what;
      // Test names may hold only letters, digits and underscores, so "height scaled" becomes
      // "height_scaled". The cast is needed because isalnum is undefined for negative char values.
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

TEST_F(Engine, PressesFollowTheCameraAndHitTheInstanceUnderThePointer) {
  solid_sprite(game, "Sprite_sq", 40, 40, 20, 20);
  // The 40 x 40 masks cover x from 80 to 120 for a and from 180 to 220 for b, so the tap at (200,
  // 110) belongs to b alone.
  Recorder* a = make("a", 100, 100);
  Recorder* b = make("b", 200, 100);
  a->sprite_index = b->sprite_index = game.sprites().find("Sprite_sq");
  // A camera showing a larger, shifted area: window pixels no longer equal room units.
  game.set_camera(-180, -320, 1080, 1920);
  log.clear();
  test::tap_room(game, 200, 110);
  EXPECT_EQ(std::count(log.begin(), log.end(), "b:pressed"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "a:pressed"), 0);
  // The pointer reads back in room units, so the trip from room to window and back must end where
  // it started in spite of the camera.
  EXPECT_NEAR(game.mouse_x(), 200, 1e-6);
  EXPECT_NEAR(game.mouse_y(), 110, 1e-6);
}

struct ViewCase {
  Camera cam;
  double gui_w, gui_h;
};
// Names the case in test listings (the default prints the raw bytes).
void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << "view " << c.cam.x << "," << c.cam.y << " " << c.cam.w << "x" << c.cam.h << ", screen layer " << c.gui_w
      << "x" << c.gui_h;
}

class Conversions : public Engine, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(Conversions, GuiAndRoomCoordinatesConvertBothWays) {
  const ViewCase& c = GetParam();
  game.camera() = c.cam;
  game.set_gui_size(c.gui_w, c.gui_h);
  // The last point lies outside some of the views, for example above x = 0 to the left and below y
  // = 1280 in the first. Conversion must extend past the edges and not clamp.
  for (auto [x, y] : {std::pair{0.0, 0.0}, {360.0, 640.0}, {-55.5, 1300.25}}) {
    auto [gx, gy] = game.room_to_gui(x, y);
    auto [rx, ry] = game.gui_to_room(gx, gy);
    EXPECT_NEAR(rx, x, 1e-9);
    EXPECT_NEAR(ry, y, 1e-9);
  }
  // The view's top-left corner is GUI (0, 0) and its bottom-right is the GUI size.
  auto [l, t] = game.room_to_gui(c.cam.x, c.cam.y);
  auto [r, b] = game.room_to_gui(c.cam.x + c.cam.w, c.cam.y + c.cam.h);
  EXPECT_NEAR(l, 0, 1e-9);
  EXPECT_NEAR(t, 0, 1e-9);
  // Compared with the size the game reports, not with c.gui_w, because the first case passes 0 for
  // both sizes and the conversion still needs a usable one.
  EXPECT_NEAR(r, game.gui_width(), 1e-9);
  EXPECT_NEAR(b, game.gui_height(), 1e-9);
  // A press at a GUI point is seen there in GUI units and at the matching room point.
  test::press_gui(game, 100, 200);
  EXPECT_NEAR(game.mouse_gui_x(), 100, 1e-6);
  EXPECT_NEAR(game.mouse_gui_y(), 200, 1e-6);
  // In the third case the view is 900 x 1280 from x = -90 and the GUI is 450 x 640, so one GUI
  // unit is two room units: (100, 200) becomes (110, 400).
  auto [mx, my] = game.gui_to_room(100, 200);
  EXPECT_NEAR(game.mouse_x(), mx, 1e-6);
  EXPECT_NEAR(game.mouse_y(), my, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversions,
                         ::testing::Values(ViewCase{{0, 0, 720, 1280}, 0, 0},
                                           ViewCase{{0, -160, 720, 1600}, 720, 1600},
                                           ViewCase{{-90, 0, 900, 1280}, 450, 640},
                                           ViewCase{{10, 20, 360, 640}, 1080, 1920}),
                         [](const ::testing::TestParamInfo<ViewCase>& info) {
                           return "view" + std::to_string(info.index);
                         });

struct Listener : Instance {
  std::vector<nlohmann::json> natives, notices;
  // Stores a copy, since the game's native data is gone after the event.
  void on_backend_result() override { natives.push_back(game().native_data()); }
  void on_local_notification(const nlohmann::json& data) override { notices.push_back(data); }
};

TEST_F(Engine, NativeAnswersAndNotificationsReachEveryInstanceInTheAsyncPhase) {
  auto native = std::make_unique<test::RecordingNativeLayer>();
  // Taken before the move: the game owns the layer from set_native on, and the test still needs to
  // feed it answers.
  test::RecordingNativeLayer* rec = native.get();
  game.set_native(std::move(native));
  Listener* a = game.create<Listener>(0, 0);
  Listener* b = game.create<Listener>(0, 0);
  rec->deliver({{"type", "Gallery"}, {"path", "/tmp/x.png"}});
  // Due immediately, so it arrives in the next tick, ahead of the notification posted after it.
  game.platform().schedule_notification("n1", "Your turn", "Tap to play", R"({"match":"k1"})", 0);
  game.post_local_notification({{"id", "posted"}});
  game.tick();
  for (Listener* l : {a, b}) {
    ASSERT_EQ(l->natives.size(), 1u);
    EXPECT_EQ(l->natives[0]["type"], "Gallery");
    ASSERT_EQ(l->notices.size(), 2u);
    EXPECT_EQ(l->notices[0]["id"], "n1");
    EXPECT_EQ(l->notices[0]["title"], "Your turn");
    EXPECT_EQ(l->notices[0]["data"]["match"], "k1") << "JSON data arrives decoded";
    EXPECT_EQ(l->notices[1]["id"], "posted");
  }
  // Raised by the backend layer itself: no native map while it runs, and none afterwards.
  game.broadcast_backend_result();
  EXPECT_TRUE(a->natives.back().is_null());
  EXPECT_TRUE(game.native_data().is_null());
  game.tick();
  // The two entries are the Gallery answer and the null one from the direct broadcast. A third
  // would mean the extra frame had delivered an old answer again.
  EXPECT_EQ(a->natives.size(), 2u) << "each answer is delivered once";
}

TEST(TwoGames, SteppedInTurnDoNotSeeEachOther) {
  // Both games share seed 7 but differ in size, so any state leaking between them shows up in the
  // checks below.
  Game a(test::headless_options(720, 1280, 7));
  Game b(test::headless_options(480, 854, 7));
  for (Game* g : {&a, &b}) {
    g->add_room({.name = "Room_x", .setup = [](Game& gg) { gg.create<Recorder>(1, 2); }});
    g->start("Room_x");
  }
  // What a module keeps per game stays with its game.
  struct MatchKey {
    std::string context;
  };
  // The registration holds one object per type and per game, and repeated calls return the same
  // one, so the value can be read back after the ticks.
  a.registration<MatchKey>().context = "match-a";
  b.registration<MatchKey>().context = "match-b";
  b.create<Recorder>(0, 0);
  Recorder* in_a = a.first<Recorder>();
  Game* seen_in_step = nullptr;
  struct Probe : Instance {
    Game** out = nullptr;
    void on_step() override { *out = current_game(); }
  };
  // The pointer is set before the first tick because every step writes through it.
  a.create<Probe>(0, 0)->out = &seen_in_step;
  for (int i = 0; i < 3; ++i) {
    a.tick();
    // The current game is set by tick() and stays set after it returns, until another game is
    // ticked.
    EXPECT_EQ(current_game(), &a);
    EXPECT_EQ(seen_in_step, &a);
    b.tick();
    EXPECT_EQ(current_game(), &b);
  }
  EXPECT_EQ(a.count<Recorder>(), 1);
  EXPECT_EQ(b.count<Recorder>(), 2);
  EXPECT_EQ(b.find(in_a->id()), nullptr) << "an id of one game names nothing in another";
  EXPECT_EQ(a.registration<MatchKey>().context, "match-a");
  EXPECT_EQ(b.registration<MatchKey>().context, "match-b");
  EXPECT_EQ(a.frame(), 3);
  EXPECT_EQ(b.frame(), 3);
  // The same seed gives the same sequence, independently of the other game's draws.
  b.irandom(100);
  Game c(test::headless_options(720, 1280, 7));
  // c is fresh while a has run three frames. Equal draws show that neither those frames nor b's
  // draw advanced a's sequence.
  EXPECT_EQ(a.irandom(1000000), c.irandom(1000000));
}

TEST(Random, RangesIncludeBothEndsAndStayInside) {
  Game g(test::headless_options(64, 64, 11));
  std::set<long long> seen;
  // The fixed seed makes the 500 draws repeatable. irandom(3) includes its upper end, so four
  // different values must turn up, while random(2.5) stays below its limit.
  for (int i = 0; i < 500; ++i) {
    const long long v = g.irandom(3);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 3);
    seen.insert(v);
    const double r = g.random(2.5);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 2.5);
    const long long k = g.irandom_range(-2, 2);
    ASSERT_GE(k, -2);
    ASSERT_LE(k, 2);
  }
  EXPECT_EQ(seen.size(), 4u);
  const int pick = g.choose({7, 8, 9});
  EXPECT_TRUE(pick == 7 || pick == 8 || pick == 9);
}

}  // namespace
}  // namespace dd
