// The scroll package against a headless game whose window equals the room (720 x 1280), so
// room units are window pixels.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/headless_game.h"
#include "tests/support/losing_host.h"
#include "ui/scroll/scroll.h"

namespace dd::test {
namespace {

// An entry that paints itself as a solid block of its slot size, so clipping shows in pixels.
class BlockEntry : public Obj_Scroll_holder {
 public:
  double w = 100, h = 100;
  Color color = kRed;

 protected:
  void draw_entry() override {
    Draw& d = game().draw();
    const Color old = d.color();
    d.set_color(color);
    d.rectangle(Xdraw, Ydraw, Xdraw + w - 1, Ydraw + h - 1, false);
    d.set_color(old);
  }
};

// An item that asks the tap test at the press and at the release.
class TapItem : public Obj_Scroll_Item {
 public:
  int at_press = -1, at_release = -1;
  void on_pressed() override { at_press = Scroll_isValidClick(*this); }
  void on_released() override { at_release = Scroll_isValidClick(*this); }
};

class ScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = std::make_unique<Game>(test::headless_options(720, 1280, 1));
    game_->make_current();
    game_->add_room({.name = "Room_scroll", .width = 720, .height = 1280, .background = Color::hex(0x000000), .setup = nullptr});
    game_->start("Room_scroll");
    PixelFrame white{20, 20, std::vector<std::uint32_t>(400, 0xffffffffu)};
    block_ = game_->sprites().add_pixels("Sprite_block", {white}, 0, 0);
  }
  Game& g() { return *game_; }

  InstanceList blocks(int n, double size) {
    InstanceList list;
    for (int i = 0; i < n; ++i) {
      auto* b = g().create<BlockEntry>(0, 0, 0);
      b->w = b->h = size;
      list.push_back(b->id());
    }
    return list;
  }
  void press(double x, double y) { test::press_room(g(), x, y); }
  void move(double x, double y) {
    auto [wx, wy] = g().room_to_window(x, y);
    g().input().push_move(wx, wy);
    g().tick();
  }
  void release(double x, double y) { test::release_room(g(), x, y); }
  // A vertical drag from (x, y0) by dy in `steps` frames, then a release.
  void drag(double x, double y0, double dy, int steps) {
    press(x, y0);
    for (int i = 1; i <= steps; ++i) move(x, y0 + dy * i / steps);
    release(x, y0 + dy);
  }
  void settle(int frames = 200) { test::tick_frames(g(), frames); }
  double entry_y(InstanceId id) { return g().find<Obj_Scroll_holder>(id)->y; }

  std::unique_ptr<Game> game_;
  SpriteId block_ = kNoSprite;
};

std::uint32_t pixel(const PixelFrame& f, int x, int y) { return f.rgba[static_cast<std::size_t>(y * f.width + x)]; }

TEST_F(ScrollTest, RefreshLaysEntriesOutOneStepApartAndComputesTheMoveLength) {
  InstanceList list = blocks(10, 100);
  Obj_Scroll& s = Scroll_create(g(), 20, 100, 0, 400, 500, list, "V", 100, 10);
  EXPECT_EQ(s.depth, -1);
  EXPECT_DOUBLE_EQ(Scroll_getStep(s), 110);
  EXPECT_DOUBLE_EQ(Scroll_getLenght(s), 1090);
  EXPECT_DOUBLE_EQ(Scroll_getLenghtMove(s), 590);
  for (int i = 0; i < 10; ++i) {
    const auto* e = g().find<Obj_Scroll_holder>(list[i]);
    EXPECT_DOUBLE_EQ(e->Ystart, 100 + 110 * i) << i;
    EXPECT_DOUBLE_EQ(e->y, e->Ystart) << "placed at once on the first refresh";
    EXPECT_DOUBLE_EQ(e->x, 20);
    EXPECT_EQ(e->owner, s.id());
    EXPECT_EQ(e->master, s.id());
    EXPECT_EQ(e->ind, i);
    EXPECT_EQ(e->depth, s.depth - 1);
  }
}

TEST_F(ScrollTest, DragFollowsTheFingerAndStopsAtEitherEnd) {
  struct Case {
    const char* name;
    int entries;
    double first_drag, second_drag;
    double expected_pixels;
  };
  const Case cases[] = {
      {"up by 120 moves the content 120", 10, -120, 0, 120},
      {"up past the end stops at move_lenght", 10, -400, -400, 590},
      {"down past the start stops at 0", 10, -100, 300, 0},
      {"a list shorter than the rectangle never moves", 3, -200, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g().destroy_all<Obj_Scroll_parent>();
    InstanceList list = blocks(c.entries, 100);
    Obj_Scroll& s = Scroll_create(g(), 0, 100, 0, 720, 500, list, "V", 100, 10);
    const InstanceId sid = s.id();
    drag(360, 550, c.first_drag, 4);
    if (c.second_drag != 0) drag(360, 550, c.second_drag, 4);
    auto* sc = g().find<Obj_Scroll>(sid);
    EXPECT_NEAR(sc->pixels, c.expected_pixels, 1e-9);
    EXPECT_EQ(sc->pressed, 0);
    settle();
    EXPECT_NEAR(sc->pixels_transfer, c.expected_pixels, kScrollRest);
    EXPECT_NEAR(entry_y(list[0]), 100 - sc->pixels_transfer, kScrollRest);
    if (c.entries < 4) {
      EXPECT_DOUBLE_EQ(entry_y(list[0]), 100) << "content did not move at all";
    }
  }
}

TEST_F(ScrollTest, ContentGlidesAfterReleaseUntilWithinTheRestDistance) {
  InstanceList list = blocks(10, 100);
  Obj_Scroll& s = Scroll_create(g(), 0, 100, 0, 720, 500, list, "V", 100, 10);
  drag(360, 550, -150, 3);
  ASSERT_DOUBLE_EQ(s.pixels, 150);
  // Each frame the displayed offset covers 1/7.5 of the remaining distance.
  std::vector<double> seen;
  for (int i = 0; i < 5; ++i) {
    const double before = s.pixels_transfer;
    g().tick();
    EXPECT_NEAR(s.pixels_transfer, before + (150 - before) / 7.5, 1e-9);
    seen.push_back(s.pixels_transfer);
  }
  EXPECT_LT(seen.back(), 150 - 10) << "still gliding five frames after the release";
  settle();
  EXPECT_LE(std::abs(s.pixels_transfer - 150), kScrollRest);
  EXPECT_NEAR(s.porcent_transfer, s.pixels_transfer / s.move_lenght * 100, 1e-9);
  const auto* e = g().find<Obj_Scroll_holder>(list[3]);
  EXPECT_EQ(e->going, 0);
  EXPECT_NEAR(e->y, e->Ystart - s.pixels_transfer, kScrollRest);
}

TEST_F(ScrollTest, APressOutsideTheRectangleNeverStartsADrag) {
  InstanceList list = blocks(10, 100);
  Obj_Scroll& s = Scroll_create(g(), 0, 100, 0, 720, 500, list, "V", 100, 10);
  // Entry 6 lies at y 760..860, below the rectangle (100..600): pressing over it does nothing.
  drag(360, 800, -200, 4);
  EXPECT_EQ(s.pixels, 0);
  // On the rectangle's edge is not strictly inside the master either.
  drag(360, 600, -200, 4);
  EXPECT_EQ(s.pixels, 0);
  drag(360, 599, -200, 4);
  EXPECT_EQ(s.pixels, 200);
}

TEST_F(ScrollTest, DrawingIsClippedToTheRectangle) {
  InstanceList list = blocks(6, 100);
  Scroll_create(g(), 100, 100, 0, 300, 250, list, "V", 100, 0);
  g().tick();
  const PixelFrame px = g().screen_pixels();
  auto red_at = [&](int x, int y) { return (pixel(px, x, y) >> 24) > 200; };
  EXPECT_TRUE(red_at(150, 150)) << "entry 0 inside";
  EXPECT_TRUE(red_at(150, 340)) << "entry 2 is cut at 350";
  EXPECT_FALSE(red_at(150, 360)) << "entry 2 below the rectangle";
  EXPECT_FALSE(red_at(150, 450)) << "entry 3 lies wholly outside";
  EXPECT_FALSE(red_at(50, 150)) << "left of the rectangle";
}

// The scroll keeps one picture for its entries from frame to frame: what it shows must still
// follow the entries, the rectangle's size and a device that lost its pictures.
TEST_F(ScrollTest, TheKeptPictureFollowsMovesResizesAndALostDevice) {
  auto host = std::make_unique<LosingHost>(720, 1280);
  LosingHost* device = host.get();
  game_ = std::make_unique<Game>(test::headless_options(720, 1280, 1), std::move(host));
  game_->make_current();
  game_->add_room({.name = "Room_scroll", .width = 720, .height = 1280, .background = kBlack, .setup = nullptr});
  game_->start("Room_scroll");
  InstanceList list = blocks(6, 100);
  Obj_Scroll& scroll = Scroll_create(g(), 100, 100, 0, 300, 250, list, "V", 100, 0);
  auto red_at = [&](int x, int y) { return (pixel(g().screen_pixels(), x, y) >> 24) > 200; };
  auto after_frame = [&] {
    g().tick();
    return g().screen_pixels();
  };
  after_frame();
  ASSERT_TRUE(red_at(150, 150));
  // an entry that turns blue shows blue, with nothing of last frame's red left in the picture
  g().find<BlockEntry>(list[0])->color = kBlue;
  after_frame();
  EXPECT_FALSE(red_at(150, 150));
  EXPECT_GT((pixel(g().screen_pixels(), 150, 150) >> 8) & 0xFF, 200u);
  // a taller rectangle shows the entry that was cut off below it
  EXPECT_FALSE(red_at(150, 360));
  scroll.heigth = 400;
  after_frame();
  EXPECT_TRUE(red_at(150, 360));
  EXPECT_TRUE(red_at(150, 450));
  // the device loses every picture: the scroll makes its own again and still shows its entries
  device->lose = true;
  after_frame();
  EXPECT_TRUE(red_at(150, 450));
  // an entry that goes leaves no trace behind
  g().find<BlockEntry>(list[3])->destroy();
  g().find<BlockEntry>(list[4])->color = kBlue;
  after_frame();
  EXPECT_FALSE(red_at(150, 450));
}

TEST_F(ScrollTest, TapTestTellsATapFromTheEndOfADrag) {
  struct Case {
    const char* name;
    double moved;
    int held_frames;  // frames between press and release
    bool drag_enabled;
    int expected;
  };
  const Case cases[] = {
      {"a still tap", 0, 1, true, 1},
      {"14 units in 14 frames", 14, 14, true, 1},
      {"15 units", 15, 3, true, 0},
      {"held 15 frames", 0, 15, true, 0},
      {"a drag over a scroll that cannot be dragged", 100, 3, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g().destroy_all<Obj_Scroll_parent>();
    // Five holders of 100 in a horizontal strip of 300, each with an item at its centre.
    InstanceList holders;
    std::vector<InstanceId> items;
    for (int i = 0; i < 5; ++i) {
      auto* h = g().create<Obj_Scroll_holder>(0, 0, 0);
      auto* it = g().create<TapItem>(20, 20, 0);  // offset (20, 20) from its holder
      it->sprite_index = block_;
      h->list.push_back(it->id());
      holders.push_back(h->id());
      items.push_back(it->id());
    }
    Obj_Scroll& s = Scroll_create(g(), 0, 500, 0, 300, 100, holders, "H", 100, 0);
    if (!c.drag_enabled) {
      // A scroll that cannot be dragged is passed over, whatever its last gesture was.
      Scroll_dragDisable(s);
      s.dragging_abs = 100;
      s.press_steps = 100;
    }
    g().tick();
    auto* item = g().find<TapItem>(items[0]);
    const double x0 = item->x + 1, y0 = item->y + 1;
    press(x0, y0);
    EXPECT_EQ(item->at_press, 1) << "a first press follows no gesture";
    for (int f = 1; f < c.held_frames; ++f) move(x0 - c.moved * f / std::max(1, c.held_frames - 1), y0);
    if (c.held_frames > 1) move(x0 - c.moved, y0);
    // The item is under the pointer only when the content did not move; release over it.
    test::release_room(g(), item->x + 1, item->y + 1);
    EXPECT_EQ(item->at_release, c.expected);
  }
}

TEST_F(ScrollTest, AnEntryInsertedAtTheHeadTakesTheFirstSlotAtOnceWhileTheOthersGlide) {
  InstanceList list = blocks(3, 100);
  Obj_Scroll& s = Scroll_create(g(), 0, 100, 0, 720, 500, list, "V", 100, 10);
  auto* fresh = g().create<BlockEntry>(0, 0, 0);
  s.list.insert(s.list.begin(), fresh->id());
  Scroll_refresh(s);
  EXPECT_DOUBLE_EQ(fresh->y, 100) << "no go yet: placed at its slot";
  EXPECT_DOUBLE_EQ(entry_y(list[0]), 100) << "the old head starts where it was";
  g().tick();
  const double one_frame = entry_y(list[0]);
  EXPECT_GT(one_frame, 100);
  EXPECT_LT(one_frame, 210);
  settle();
  EXPECT_NEAR(entry_y(list[0]), 210, kScrollRest);
  EXPECT_NEAR(entry_y(list[2]), 430, kScrollRest);
}

TEST_F(ScrollTest, SliderJumpsTheScrollAndFollowsItsGlide) {
  InstanceList list = blocks(10, 100);
  Obj_Scroll& s = Scroll_create(g(), 0, 100, 0, 600, 500, list, "V", 100, 10);
  auto* slider = g().create<Obj_Scroll_slider>(680, 0, -5);
  slider->sprite_index = block_;
  slider->image_xscale = slider->image_yscale = 20.0 / g().sprites().width(slider->sprite_index);
  Scroll_add_slider(s, *slider, 100, 600);
  EXPECT_DOUBLE_EQ(slider->start_sprite, 110);
  EXPECT_DOUBLE_EQ(slider->end_sprite, 590);
  EXPECT_DOUBLE_EQ(slider->y, 110) << "at 0 percent";
  // Drag the slider to the middle of its track: the scroll jumps there without gliding.
  press(slider->x + 1, slider->y + 1);
  move(slider->x + 1, 350);
  EXPECT_NEAR(s.porcent, 50, 1e-9);
  EXPECT_NEAR(s.pixels, 295, 1e-9);
  EXPECT_DOUBLE_EQ(s.pixels_transfer, s.pixels);
  EXPECT_NEAR(slider->y, 350, 1e-9);
  move(slider->x + 1, 2000);
  EXPECT_DOUBLE_EQ(s.porcent, 100) << "clamped";
  release(slider->x + 1, 2000);
  // Content moved by a button glides, and the slider follows the displayed percent.
  auto* back = g().create<Obj_Scroll_back>(0, 0, 0);
  Scroll_add_back(s, *back);
  back->on_pressed();
  EXPECT_DOUBLE_EQ(s.pixels, 590 - 110);
  settle();
  EXPECT_NEAR(slider->y, 110 + 480 * s.porcent_transfer / 100, 1e-9);
  EXPECT_NEAR(s.porcent_transfer, 480.0 / 590 * 100, 0.1);
}

TEST_F(ScrollTest, NextAndBackMoveByOneStepWithinTheEnds) {
  InstanceList list = blocks(10, 100);
  Obj_Scroll& s = Scroll_create(g(), 0, 100, 0, 720, 500, list, "V", 100, 10);
  auto* next = g().create<Obj_Scroll_next>(0, 0, 0);
  auto* back = g().create<Obj_Scroll_back>(0, 0, 0);
  Scroll_add_next(s, *next);
  Scroll_add_back(s, *back);
  EXPECT_EQ(s.Next, next->id());
  back->on_pressed();
  EXPECT_DOUBLE_EQ(s.pixels, 0);
  for (int i = 0; i < 3; ++i) next->on_pressed();
  EXPECT_DOUBLE_EQ(s.pixels, 330);
  for (int i = 0; i < 3; ++i) next->on_pressed();
  EXPECT_DOUBLE_EQ(s.pixels, 590);
  EXPECT_DOUBLE_EQ(s.porcent, 100);
}

TEST_F(ScrollTest, ParallelScrollsFollowTheDraggedOneOverTheLargestRange) {
  InstanceList left = blocks(10, 100), right = blocks(6, 100);
  Obj_Scroll& a = Scroll_create(g(), 0, 100, 0, 300, 500, left, "V", 100, 10);   // move_lenght 590
  Obj_Scroll& b = Scroll_create(g(), 400, 100, 0, 300, 500, right, "V", 100, 10); // move_lenght 150
  Scroll_addParallel(g(), {a.id(), b.id()});
  EXPECT_DOUBLE_EQ(a.move_lenght, 590);
  // Dragging the short one moves both, and the short one may now go as far as the long one.
  drag(550, 500, -300, 5);
  EXPECT_DOUBLE_EQ(b.move_lenght, 590);
  EXPECT_DOUBLE_EQ(b.move_lenght_mine, 150);
  EXPECT_DOUBLE_EQ(b.pixels, 300);
  EXPECT_DOUBLE_EQ(a.pixels, 300);
  settle();
  EXPECT_NEAR(a.pixels_transfer, b.pixels_transfer, 1e-9);
  EXPECT_NEAR(entry_y(left[0]), 100 - a.pixels_transfer, kScrollRest);
  EXPECT_NEAR(entry_y(right[0]), 100 - b.pixels_transfer, kScrollRest);
  // The parallel next button moves the first scroll and the group with it.
  auto* next = g().create<Obj_Scroll_next_parallel>(0, 0, 0);
  Scroll_add_next_parallel({a.id(), b.id()}, *next);
  next->on_pressed();
  EXPECT_DOUBLE_EQ(a.pixels, 410);
  EXPECT_DOUBLE_EQ(b.pixels, 410);
}

TEST_F(ScrollTest, AScrollInsideAScrollIsClippedByTheOutermost) {
  // An outer horizontal scroll whose second entry is a vertical scroll of blocks.
  auto* first = g().create<BlockEntry>(0, 0, 0);
  first->w = 200;
  first->h = 200;
  InstanceList inner_list = blocks(4, 100);
  for (InstanceId id : inner_list) {
    g().find<BlockEntry>(id)->color = kBlue;
    g().find<BlockEntry>(id)->w = 200;  // would reach x = 500 without the outer clip
  }
  Obj_Scroll& inner = Scroll_create(g(), 0, 0, 0, 200, 200, inner_list, "V", 100, 0);
  Obj_Scroll& outer = Scroll_create(g(), 100, 300, 0, 300, 200, {first->id(), inner.id()}, "H", 200, 0);
  EXPECT_EQ(inner.master, outer.id());
  EXPECT_EQ(g().find<Obj_Scroll_holder>(inner_list[0])->master, outer.id());
  settle(5);
  const PixelFrame px = g().screen_pixels();
  EXPECT_EQ(pixel(px, 150, 350) >> 24, 255u) << "the first entry, red";
  EXPECT_EQ((pixel(px, 350, 350) >> 8) & 0xff, 255u) << "the inner scroll's blocks, blue";
  EXPECT_EQ((pixel(px, 450, 350) >> 8) & 0xff, 0u) << "cut at the outer rectangle";
}

}  // namespace
}  // namespace dd::test
