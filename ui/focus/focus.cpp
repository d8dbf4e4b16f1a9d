/*
 * Keeps a ring on one of the screen's buttons and turns keys into taps on it. Each step rebuilds
 * the button list in reading order, looks up the focused button in it by label, then lets Tab move
 * the label or Enter and Space queue a press at the button's centre. The two draw events work from
 * that same list. Since the label is what persists between steps, a button may move and keep its
 * focus.
 */
#include "ui/focus/focus.h"

#include <algorithm>
#include <cmath>

#include "runtime/game.h"

namespace dd {
namespace {

std::pair<double, double> to_window(const View& v, const FocusTarget& t) {
  if (t.layer == Layer::world) return v.room_to_window(t.x, t.y);
  return {t.x / v.gui_width() * v.window_width(), t.y / v.gui_height() * v.window_height()};
}

}  // namespace

// With x 100, a box from 0 to 40, origin 20 and scale 2, left is 60 and w is 80, giving centre 100
// and half width 40. The spoken text stays empty, so the label is announced.
FocusTarget focus_target_of(const Instance& i, Layer layer, std::string label) {
  Game& g = i.game();
  const BBox box = g.sprites().bbox(i.sprite_index);
  const double ox = g.sprites().xorigin(i.sprite_index), oy = g.sprites().yorigin(i.sprite_index);
  const double sx = std::abs(i.image_xscale), sy = std::abs(i.image_yscale);
  const double left = i.x + (box.left - ox) * sx, top = i.y + (box.top - oy) * sy;
  const double w = (box.right - box.left) * sx, h = (box.bottom - box.top) * sy;
  return {layer, left + w / 2, top + h / 2, w / 2, h / 2, std::move(label)};
}

namespace {
int (*g_popup_count)(Game&) = nullptr;
}  // namespace

void set_focus_popup_count(int (*count)(Game& game)) { g_popup_count = count; }

void Obj_keyboard_focus::on_create() {
  persistent = true;
  depth = -1000000;  // the ring is drawn over everything
}

std::vector<FocusTarget> Obj_keyboard_focus::targets() const {
  Game& g = game();
  const bool popup = g_popup_count && g_popup_count(g) == 1;
  std::vector<FocusTarget> out;
  for (Instance* i : g.all<Instance>()) {
    const auto* holder = dynamic_cast<const FocusHolder*>(i);
    if (!holder || holder->focus_on_popup() != popup) continue;
    holder->focus_targets(out);
  }
  // Reading order in window pixels: rows top to bottom (centres within 30 pixels share a
  // row), each row left to right.
  std::vector<std::pair<std::pair<double, double>, FocusTarget>> placed;
  for (FocusTarget& t : out) placed.push_back({to_window(g.view(), t), std::move(t)});
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first.second < b.first.second; });
  std::vector<std::vector<std::pair<std::pair<double, double>, FocusTarget>>> rows;
  for (auto& p : placed) {
    // A row is measured from its first button, not the previous one: centres at 100, 125 and 135
    // give a row of two, then a new row for 135.
    if (rows.empty() || p.first.second - rows.back().front().first.second > 30) rows.emplace_back();
    rows.back().push_back(std::move(p));
  }
  out.clear();
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first.first < b.first.first; });
    for (auto& p : row) out.push_back(std::move(p.second));
  }
  return out;
}

// The pointer leads into now_, so it holds only until the next step replaces that list.
const FocusTarget* Obj_keyboard_focus::current() const {
  if (focused.empty()) return nullptr;
  for (const FocusTarget& t : now_)
    if (t.label == focused) return &t;
  return nullptr;
}

void Obj_keyboard_focus::on_step() {
  Game& g = game();
  Input& in = g.input();
  // A press sets the counter to 1, so the release goes out two steps later. This runs before the
  // text box check below, or a press that opens a text box would never be released.
  if (release_in_ >= 0 && release_in_-- == 0) in.push_release(press_wx_, press_wy_);
  now_ = targets();
  if (!current()) focused.clear();  // its button is gone (a popup closed, a room changed)
  if (in.text_input_active()) return;  // a text box takes every key
  for (const KeyStroke& k : in.key_strokes()) {
    if (k.key == kKeyTab && !now_.empty()) {
      const bool back = in.key_check(kKeyLeftShift) || in.key_check(kKeyRightShift);
      int at = -1;
      for (int n = 0; n < int(now_.size()); ++n)
        if (now_[n].label == focused) at = n;
      const int count = int(now_.size());
      // Adding count - 1 steps back without going negative: with 4 buttons, back from 0 gives 3.
      // Without a focused button, Tab starts at the first and Shift+Tab at the last.
      at = at < 0 ? (back ? count - 1 : 0) : (at + (back ? count - 1 : 1)) % count;
      focused = now_[at].label;
      g.announce(now_[at].spoken.empty() ? focused : now_[at].spoken);
    } else if ((k.key == kKeyEnter || k.key == kKeySpace) && current() && release_in_ < 0) {
      const auto [wx, wy] = to_window(g.view(), *current());
      // Kept so that the release lands where the press did, even if the button has moved or gone.
      press_wx_ = wx;
      press_wy_ = wy;
      in.push_move(wx, wy);
      in.push_press(wx, wy);
      release_in_ = 1;
    }
  }
}

void Obj_keyboard_focus::draw_ring(Layer layer) {
  const FocusTarget* t = current();
  if (!t || t->layer != layer) return;
  Draw& d = game().draw();
  d.set_alpha(1);
  // A dark ring around a light one: seen on light and dark buttons alike.
  const double pads[] = {10, 6};
  const Color colours[] = {kBlack, kWhite};
  for (int n = 0; n < 2; ++n) {
    d.set_color(colours[n]);
    const double p = pads[n];
    // The dark rectangles lie 10 to 13 units outside the button, the light ones 6 to 9, so the
    // bands touch.
    for (double k = 0; k < 4; ++k)
      d.rectangle(t->x - t->half_w - p - k, t->y - t->half_h - p - k, t->x + t->half_w + p + k, t->y + t->half_h + p + k, true);
  }
  d.set_color(kWhite);
}

void Obj_keyboard_focus::on_draw() { draw_ring(Layer::world); }
void Obj_keyboard_focus::on_draw_gui() { draw_ring(Layer::gui); }

void place_keyboard_focus(Game& game) {
  if (!game.exists<Obj_keyboard_focus>()) game.create<Obj_keyboard_focus>(0, 0, -1000000);
}

bool keyboard_focus_takes_tab(Game& game, bool back) {
  Obj_keyboard_focus* f = game.first<Obj_keyboard_focus>();
  if (!f) return false;
  // Built afresh because now_ dates from the last step.
  const std::vector<FocusTarget> now = f->targets();
  if (now.empty()) return false;
  if (f->focused.empty()) return true;
  return (back ? now.front() : now.back()).label != f->focused;
}

void clear_keyboard_focus(Game& game) {
  if (Obj_keyboard_focus* f = game.first<Obj_keyboard_focus>()) f->focused.clear();
}

bool keyboard_focus_shown(Game& game) {
  const Obj_keyboard_focus* f = game.first<Obj_keyboard_focus>();
  return f && f->current();
}

}  // namespace dd
