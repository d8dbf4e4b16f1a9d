#pragma once
// Scroll lists: entries inside a fixed rectangle that the player drags along one axis.
//
// A scroll lays its entries out in slots one Step apart. Its target offset `pixels` follows the
// finger (clamped to 0..move_lenght); the displayed offset `pixels_transfer` chases it by a
// seventh and a half of the remaining distance every frame, and every entry chases its slot
// minus the displayed offset the same way, so content glides twice. The outermost scroll (the
// master) draws its entries into a surface of its own size each frame, which clips everything
// outside the rectangle. Items inside entries ask Scroll_isValidClick whether a press or
// release is a tap rather than the end of a drag.
//
// Objects are held by identity: `owner`, `master` and the lists hold InstanceIds.
//
// Index
//   Obj_Scroll_parent, Obj_Scroll_holder, Obj_Scroll_Item   entries and items
//   Obj_Scroll                                               the scroll
//   Obj_Scroll_parallel                                      scrolls that move together
//   Obj_Scroll_slider(_parallel), next/back (+ parallel)     companions
//   Scroll_* functions                                       the package's interface
//
// Entry handlers: user event 0 is an entry's refresh (run by its owner's refresh), user event 1
// its move (run whenever its owner's displayed offset changes). Types that use other user
// events for themselves pass 0 and 1 on to the base.

#include <optional>
#include <string>
#include <vector>

#include "runtime/game.h"

namespace dd {

/// Divisor of every glide of the package, and the distance under which a glide rests.
inline constexpr double kScrollGlideDivisor = 7.5;
inline constexpr double kScrollRest = 0.2;
/// A press that moved this far along the axis, or lasted this many frames, is not a tap.
inline constexpr double kScrollTapDistance = 15;
inline constexpr int kScrollTapFrames = 15;

using InstanceList = std::vector<InstanceId>;

/// The base of every object of the package. Entries draw only while their owner draws them.
class Obj_Scroll_parent : public Instance {
 public:
  InstanceId owner = kNoone;   ///< the scroll or holder it belongs to
  int ind = -1;                ///< its index in the owner's list
  int draw = 0;                ///< 1 only while its owner draws it
  double Xdraw = 0, Ydraw = 0; ///< position relative to the master (inside its surface)
  InstanceId master = kNoone;  ///< the outermost scroll

  /// Draws draw_entry() while the owner has set `draw`, else draw_outside().
  void on_draw() final;
  std::string object_name() const override { return "Obj_Scroll_parent"; }

 protected:
  /// What the entry draws at (Xdraw, Ydraw) inside its master's surface.
  virtual void draw_entry();
  /// What it draws in the normal world pass: nothing for entries (their master draws them).
  virtual void draw_outside() {}
  /// Xdraw, Ydraw from the position and the master's position.
  void update_draw_position();
};

/// An entry that carries items; every entry of a scroll behaves as one.
class Obj_Scroll_holder : public Obj_Scroll_parent {
 public:
  std::optional<double> go;    ///< target coordinate along the owner's axis; none until placed
  int going = 0;               ///< 1 while gliding
  InstanceList list;           ///< its items
  double Xstart = 0, Ystart = 0;  ///< its slot, set by the scroll
  int justCreated = 0;         ///< 1 during the first refresh of its owner

  void on_step() override;
  /// 0: refresh (items placed at the holder plus their offsets); 1: move towards the slot.
  void on_user(int n) override;
  std::string object_name() const override { return "Obj_Scroll_holder"; }

 protected:
  void draw_entry() override;
  /// The glide towards `go` (run in the step; a nested scroll runs it first too).
  void glide_step();
  void holder_refresh();
  void holder_move();
};

/// An item inside a holder; its creation position is its offset from the owner.
class Obj_Scroll_Item : public Obj_Scroll_parent {
 public:
  /// 1: move with the owner.
  void on_user(int n) override;
  std::string object_name() const override { return "Obj_Scroll_Item"; }
};

class Obj_Scroll_parallel;

/// The scroll (made by Scroll_create). Field names are the package's own.
class Obj_Scroll : public Obj_Scroll_holder {
 public:
  double width = 0, heigth = 0;   ///< the visible rectangle, top-left at (x, y)
  std::string V_H = "V";          ///< "V" (vertical) or "H" (horizontal)
  double Holder_step = 0;         ///< size of one entry along the axis
  double sep = 0;                 ///< gap between entries
  double Step = 0;                ///< Holder_step + sep
  double length = 0;              ///< Step * count - sep
  double move_lenght = 0;         ///< how far the content can move (negative when it fits)
  double move_lenght_mine = 0;    ///< its own move_lenght, kept when a parallel group changes it
  double pixels = 0, porcent = 0; ///< target offset and its percent of move_lenght
  double pixels_transfer = 0, porcent_transfer = 0;  ///< the displayed offset and percent
  int drag_enable = 1;
  int pressed = 0;                ///< 1 while a drag that started inside goes on
  int press_steps = 0;            ///< frames the current or last press has lasted
  double dragging_abs = 0;        ///< distance moved along the axis during that press
  double dragging_x = 0, dragging_y = 0;  ///< pointer in the previous frame of the press
  InstanceId Slider = kNoone, Next = kNoone, Back = kNoone;
  InstanceId parallelObj = kNoone;

  void on_create() override;
  void on_step() override;
  /// 0: refresh; 1: move as an entry of another scroll (then its entries move).
  void on_user(int n) override;
  void on_clean_up() override;
  std::string object_name() const override { return "Obj_Scroll"; }

  bool vertical() const { return V_H == "V"; }
  /// True when room point (px, py) lies inside the rectangle, edges included.
  bool contains(double px, double py) const;
  /// True when it lies strictly inside.
  bool contains_strictly(double px, double py) const;
  /// A nested scroll draws its entries inside its master's surface.
  void draw_entry() override;
  /// The outermost scroll draws its entries into a surface of its size (the clip).
  void draw_outside() override;
  /// The refresh (Scroll_refresh).
  void refresh();

 private:
  void drag_step();
  void transfer_step();
  SurfaceId clip_ = kNoSurface;  // kept from frame to frame while its size holds
};

/// Scrolls that move together: each frame it synchronises with the last dragged one.
class Obj_Scroll_parallel : public Obj_Scroll_parent {
 public:
  InstanceList list;
  void on_step() override;
  std::string object_name() const override { return "Obj_Scroll_parallel"; }
};

/// A slider along a track; pressing and dragging it jumps the scroll to that percent.
class Obj_Scroll_slider : public Obj_Scroll_parent {
 public:
  int pressed = 0;
  double start_ = 0, end_ = 0;             ///< the ends of its track along the axis
  double start_sprite = 0, end_sprite = 0; ///< the ends moved inwards by half its size
  std::string V_H = "V";

  void on_pressed() override;
  void on_step() override;
  std::string object_name() const override { return "Obj_Scroll_slider"; }
  /// Computes the inner ends and repositions.
  void setup();
  /// Puts itself at the owner's displayed percent, then the owner's entries move.
  void reposition();

 protected:
  void draw_outside() override { draw_self(); }
  /// The scroll it drives (the owner; the parallel form's first scroll).
  virtual Obj_Scroll* driven();
  /// After a drag step (the parallel form synchronises its group).
  virtual void after_drag() {}
};

/// The slider of a parallel group: drives the first scroll, then synchronises the group.
class Obj_Scroll_slider_parallel : public Obj_Scroll_slider {
 public:
  InstanceList list;
  std::string object_name() const override { return "Obj_Scroll_slider_parallel"; }

 protected:
  Obj_Scroll* driven() override;
  void after_drag() override;
};

/// A button that moves its scroll's target by one Step forwards (next) or backwards (back).
class Obj_Scroll_next : public Obj_Scroll_parent {
 public:
  void on_pressed() override;
  std::string object_name() const override { return "Obj_Scroll_next"; }

 protected:
  void draw_outside() override { draw_self(); }
  virtual double direction_sign() const { return 1; }
};
class Obj_Scroll_back : public Obj_Scroll_next {
 public:
  std::string object_name() const override { return "Obj_Scroll_back"; }

 protected:
  double direction_sign() const override { return -1; }
};
/// The buttons of a parallel group: move the first scroll and synchronise with it.
class Obj_Scroll_next_parallel : public Obj_Scroll_parent {
 public:
  InstanceList list;
  void on_pressed() override;
  std::string object_name() const override { return "Obj_Scroll_next_parallel"; }

 protected:
  void draw_outside() override { draw_self(); }
  virtual double direction_sign() const { return 1; }
};
class Obj_Scroll_back_parallel : public Obj_Scroll_next_parallel {
 public:
  std::string object_name() const override { return "Obj_Scroll_back_parallel"; }

 protected:
  double direction_sign() const override { return -1; }
};

// ---- the interface ----

/// Creates a scroll at (X, Y) one layer in front of Depth over the entries of `list` (which it
/// takes), orientation "V" or "H", refreshes it and returns it.
Obj_Scroll& Scroll_create(Game& game, double X, double Y, int Depth, double width, double heigth, InstanceList list,
                          const std::string& V_H, double Holder_step, double sep);
/// Lays the entries out again (after adding, removing or reordering entries of its list).
void Scroll_refresh(Obj_Scroll& scroll);
void Scroll_add_next(Obj_Scroll& scroll, Obj_Scroll_next& button);
void Scroll_add_back(Obj_Scroll& scroll, Obj_Scroll_back& button);
/// Attaches a slider with its track ends (along the scroll's axis) and sets it up.
void Scroll_add_slider(Obj_Scroll& scroll, Obj_Scroll_slider& slider, double start_, double end_);
void Scroll_add_next_parallel(const InstanceList& scrolls, Obj_Scroll_next_parallel& button);
void Scroll_add_back_parallel(const InstanceList& scrolls, Obj_Scroll_back_parallel& button);
void Scroll_add_slider_parallel(const InstanceList& scrolls, Obj_Scroll_slider_parallel& slider, double start_,
                                double end_);
/// Makes a parallel group for the scrolls and synchronises them with the first once.
Obj_Scroll_parallel& Scroll_addParallel(Game& game, const InstanceList& scrolls);
/// Target offset = goto clamped to 0..move_lenght (upper bound first: a negative move_lenght gives 0).
void Scroll_moveToPixels(Obj_Scroll& scroll, double go_to);
/// Target percent = goto clamped to 0..100.
void Scroll_moveToPorcent(Obj_Scroll& scroll, double go_to);
/// As above, and the displayed values jump to the targets.
void Scroll_moveToPixels_brute(Obj_Scroll& scroll, double go_to);
void Scroll_moveToPorcent_brute(Obj_Scroll& scroll, double go_to);
void Scroll_dragDisable(Obj_Scroll& scroll);
void Scroll_dragEnable(Obj_Scroll& scroll);
double Scroll_getPos(const Obj_Scroll& scroll);
double Scroll_getPos_transfer(const Obj_Scroll& scroll);
double Scroll_getPorcent(const Obj_Scroll& scroll);
double Scroll_getPorcent_transfer(const Obj_Scroll& scroll);
double Scroll_getLenghtMove(const Obj_Scroll& scroll);
double Scroll_getLenght(const Obj_Scroll& scroll);
const InstanceList& Scroll_getList(const Obj_Scroll& scroll);
double Scroll_getStep(const Obj_Scroll& scroll);
const std::string& Scroll_getOrientation(const Obj_Scroll& scroll);
/// 1 when the item's current press or release counts as a tap (pointer inside its master's
/// rectangle, and the first drag-enabled scroll above it moved less than 15 units in fewer than
/// 15 frames), else 0.
int Scroll_isValidClick(const Obj_Scroll_parent& item);
/// Draws each entry of the list at its drawing position (inside the current surface).
void Script_Scroll_draw_childs(Game& game, const InstanceList& list);
/// Runs the move handler (user event 1) of each entry of the list.
void Script_Scroll_callChildenMove(Game& game, const InstanceList& list);
/// Synchronises a parallel group with `selected` (kNoone: nothing is copied).
void Script_Scroll_parallel(Game& game, InstanceId selected, const InstanceList& list);

}  // namespace dd
