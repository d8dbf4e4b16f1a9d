/*
 * Turns drags, slider moves and button presses into a target offset and eases a scroll's entries
 * towards it. Input writes `pixels` and `porcent`; transfer_step then closes the gap to the
 * displayed pair and sends user event 1 down the list, where each holder works out its new target
 * and passes the event on to its items. Drawing descends the same lists, with the `draw` flag
 * raised around each entry. A refresh has to come before any move, because the move handlers read
 * the slots, owners and masters that it sets.
 */
#include "ui/scroll/scroll.h"

#include <algorithm>
#include <cmath>

namespace dd {

namespace {

// Percent of a length; a list that cannot move (move_lenght 0) sits at 0 percent.
double percent_of(double value, double whole) { return whole == 0 ? 0.0 : value / whole * 100.0; }

}  // namespace

// ---- entries ----

void Obj_Scroll_parent::on_draw() {
  if (draw == 1) draw_entry();
  else draw_outside();
}

void Obj_Scroll_parent::draw_entry() {
  if (sprite_index == kNoSprite) return;
  game().draw().sprite_ext(sprite_index, image_index, Xdraw, Ydraw, image_xscale, image_yscale, image_angle,
                           image_blend, image_alpha);
}

// Drawing happens inside the master's surface, whose origin is the master's corner. If the master
// is gone, the last drawing position stays.
void Obj_Scroll_parent::update_draw_position() {
  if (const Instance* m = game().find(master)) {
    Xdraw = x - m->x;
    Ydraw = y - m->y;
  }
}

void Obj_Scroll_holder::on_step() { glide_step(); }

void Obj_Scroll_holder::glide_step() {
  if (going != 1 || !go) return;
  auto* own = game().find<Obj_Scroll>(owner);
  if (!own) {
    going = 0;
    return;
  }
  const bool v = own->vertical();
  double& pos = v ? y : x;
  // Each frame covers 1/7.5 of what is left: 75 units away moves 10, then 65 away moves about 8.7.
  // The steps shrink for ever, so the glide needs a rest distance to end.
  if (std::abs(*go - pos) > kScrollRest) {
    pos += (*go - pos) / kScrollGlideDivisor;
    // The event reaches the owner's whole list, this holder included; holder_move then recomputes
    // the drawing position and brings the items along after `pos` has changed.
    Script_Scroll_callChildenMove(game(), own->list);
  } else {
    // It rests where it is, up to kScrollRest short of `go`, with no snap. The next move event
    // sets `going` to 1 again.
    going = 0;
  }
}

void Obj_Scroll_holder::on_user(int n) {
  if (n == 0) holder_refresh();
  else if (n == 1) holder_move();
}

void Obj_Scroll_holder::holder_refresh() {
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto* item = game().find<Obj_Scroll_parent>(list[i]);
    if (!item) continue;
    // Master and owner must be set before the move events below, since an item's handler reads
    // both to place itself.
    item->master = master;
    item->depth = depth - 1;
    item->owner = id();
    item->ind = static_cast<int>(i);
    item->x = x + item->xstart;
    item->y = y + item->ystart;
  }
  Script_Scroll_callChildenMove(game(), list);
}

void Obj_Scroll_holder::holder_move() {
  auto* own = game().find<Obj_Scroll>(owner);
  if (!own) return;
  going = 1;
  // Across the axis the holder sticks to the scroll at once; along it only the target changes and
  // glide_step does the moving. A slot at 300 with a displayed offset of 50 gives a target of 250.
  if (own->vertical()) {
    x = own->x;
    go = Ystart - own->pixels_transfer;
  } else {
    go = Xstart - own->pixels_transfer;
    y = own->y;
  }
  update_draw_position();
  Script_Scroll_callChildenMove(game(), list);
}

void Obj_Scroll_holder::draw_entry() {
  // The holder's own sprite goes first, so its items appear on top of it.
  Obj_Scroll_parent::draw_entry();
  Script_Scroll_draw_childs(game(), list);
}

void Obj_Scroll_Item::on_user(int n) {
  if (n != 1) return;
  // Items have no glide of their own: they stay at a fixed offset from the holder and share its
  // motion.
  if (const Instance* own = game().find(owner)) {
    x = xstart + own->x;
    y = ystart + own->y;
  }
  update_draw_position();
}

// ---- the scroll ----

void Obj_Scroll::on_create() {
  // A scroll is its own master until the refresh of a scroll or holder above it overwrites this.
  master = id();
  justCreated = 1;
}

bool Obj_Scroll::contains(double px, double py) const {
  return px >= x && px <= x + width && py >= y && py <= y + heigth;
}

bool Obj_Scroll::contains_strictly(double px, double py) const {
  return px > x && px < x + width && py > y && py < y + heigth;
}

void Obj_Scroll::refresh() {
  Step = Holder_step + sep;
  // Five entries of 100 with a gap of 10 give a Step of 110 and a length of 540, as no gap follows
  // the last one. In a rectangle 300 long, the content can then move 240.
  length = Step * static_cast<double>(list.size()) - sep;
  move_lenght = length - (vertical() ? heigth : width);
  move_lenght_mine = move_lenght;
  double slot_x = x, slot_y = y;
  const Obj_Scroll* m = game().find<Obj_Scroll>(master);
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto* e = game().find<Obj_Scroll_holder>(list[i]);
    // An entry that no longer exists takes no slot; the next one found moves up into its place.
    if (!e) continue;
    e->Xstart = slot_x;
    e->Ystart = slot_y;
    // Entries without a target yet are put straight on their slot. Those already placed keep their
    // position and glide to the new slot, so a reordered list is seen to rearrange itself.
    if (justCreated == 1 || !e->go) {
      e->x = slot_x;
      e->y = slot_y;
    }
    // This is the bare slot; the move events at the end of the refresh replace it with the slot
    // minus the displayed offset.
    e->go = vertical() ? slot_y : slot_x;
    (vertical() ? slot_y : slot_x) += Step;
    e->depth = depth - 1;
    e->owner = id();
    e->ind = static_cast<int>(i);
    // Set before user event 0, because an entry that is itself a scroll answers that event with
    // its own refresh and hands this master down to its entries.
    e->master = m ? m->id() : id();
    // Makes a nested scroll place its entries directly too, instead of letting them glide in.
    if (justCreated == 1) e->justCreated = 1;
    e->user_event(0);
  }
  justCreated = 0;
  Script_Scroll_callChildenMove(game(), list);
}

void Obj_Scroll::on_user(int n) {
  if (n == 0) {
    refresh();
  } else if (n == 1) {
    holder_move();  // moves itself as an entry, then its own entries follow
  }
}

void Obj_Scroll::on_step() {
  // Only a nested scroll has a living owner and glides as an entry. Dragging comes before the
  // transfer so the display starts following the finger in the same frame.
  if (game().exists(owner)) glide_step();
  if (drag_enable == 1) drag_step();
  transfer_step();
}

void Obj_Scroll::drag_step() {
  Game& g = game();
  const double px = g.mouse_x(), py = g.mouse_y();
  if (pressed == 0) {
    const auto* m = g.find<Obj_Scroll>(master);
    // A nested scroll may reach beyond its master's rectangle, so the press must also fall inside
    // the part the master shows.
    if (g.input().pointer_pressed() && m && m->contains_strictly(px, py) && contains(px, py)) {
      pressed = 1;
      press_steps = 0;
      dragging_abs = 0;
      dragging_x = px;
      dragging_y = py;
    }
    return;
  }
  if (!g.input().pointer_held()) {
    // press_steps and dragging_abs keep their values after the release, so Scroll_isValidClick can
    // still judge the press that just ended.
    pressed = 0;
    return;
  }
  ++press_steps;
  const double d = vertical() ? py - dragging_y : px - dragging_x;
  // Sums the path, not the net shift: 10 down and 10 back up count as 20, which is no longer a
  // tap.
  dragging_abs += std::abs(d);
  // Content follows the finger: moving up by 10 gives d = -10 and raises the offset by 10.
  Scroll_moveToPixels(*this, pixels - d);
  dragging_x = px;
  dragging_y = py;
}

void Obj_Scroll::transfer_step() {
  // Within the rest distance no move events are sent, so a scroll at rest costs its entries
  // nothing here.
  if (std::abs(pixels_transfer - pixels) <= kScrollRest) return;
  pixels_transfer += (pixels - pixels_transfer) / kScrollGlideDivisor;
  porcent_transfer = percent_of(pixels_transfer, move_lenght);
  Game& g = game();
  // A slider being held sets its own position from the pointer, so it is left alone.
  if (auto* s = g.find<Obj_Scroll_slider>(Slider); s && s->pressed == 0) s->reposition();
  // Copies the new displayed offset to the group in this same frame. It has an effect only while
  // one of the group's scrolls is pressed.
  if (auto* p = g.find<Obj_Scroll_parallel>(parallelObj)) p->on_step();
  Script_Scroll_callChildenMove(g, list);
}

void Obj_Scroll::draw_entry() { Script_Scroll_draw_childs(game(), list); }

void Obj_Scroll::draw_outside() {
  if (master != id()) return;  // a nested scroll is drawn by its master
  Draw& d = game().draw();
  // Rounded up so a fractional size loses no edge: 100.2 needs 101 pixels.
  const int w = static_cast<int>(std::ceil(width)), h = static_cast<int>(std::ceil(heigth));
  if (w <= 0 || h <= 0) return;
  // One picture for the life of the scroll, not one a frame: made again when the rectangle
  // changes size or the picture was lost with the device.
  if (!d.surface_exists(clip_) || d.surface_width(clip_) != w || d.surface_height(clip_) != h) {
    if (d.surface_exists(clip_)) d.surface_free(clip_);
    clip_ = d.surface_create(w, h);
  }
  if (!d.surface_set_target(clip_)) return;
  d.clear(kBlack, 0);  // last frame's entries go
  Script_Scroll_draw_childs(game(), list);
  d.surface_reset_target();
  d.surface_draw(clip_, x, y);
}

// The surface outlives single frames, so it must be released together with the scroll.
void Obj_Scroll::on_clean_up() {
  Draw& d = game().draw();
  if (d.surface_exists(clip_)) d.surface_free(clip_);
  clip_ = kNoSurface;
}

// ---- parallel group ----

void Obj_Scroll_parallel::on_step() {
  InstanceId selected = kNoone;
  // If several scrolls are pressed, the last one in list order leads.
  for (InstanceId s : list)
    if (const auto* sc = game().find<Obj_Scroll>(s); sc && sc->pressed == 1) selected = s;
  Script_Scroll_parallel(game(), selected, list);
}

void Script_Scroll_parallel(Game& game, InstanceId selected, const InstanceList& list) {
  double largest = 0;
  bool any = false;
  for (InstanceId s : list)
    if (const auto* sc = game.find<Obj_Scroll>(s)) {
      // The first length found starts the maximum, because all can be negative: -50 and -20 must
      // give -20, not 0.
      largest = any ? std::max(largest, sc->move_lenght_mine) : sc->move_lenght_mine;
      any = true;
    }
  auto* sel = game.find<Obj_Scroll>(selected);
  if (!sel) return;
  // The leader may travel as far as the longest list of the group, even when its own content is
  // shorter. move_lenght_mine stays untouched, so the maximum can be worked out afresh each time.
  sel->move_lenght = largest;
  for (InstanceId s : list) {
    auto* sc = game.find<Obj_Scroll>(s);
    if (!sc || sc == sel) continue;
    sc->porcent = sel->porcent;
    sc->porcent_transfer = sel->porcent_transfer;
    sc->pixels = sel->pixels;
    sc->pixels_transfer = sel->pixels_transfer;
    Script_Scroll_callChildenMove(game, sc->list);
  }
}

// ---- slider ----

Obj_Scroll* Obj_Scroll_slider::driven() { return game().find<Obj_Scroll>(owner); }

void Obj_Scroll_slider::setup() {
  double half = 0;
  if (sprite_index != kNoSprite) {
    const auto& spr = game().sprites();
    half = (V_H == "V" ? spr.height(sprite_index) * std::abs(image_yscale)
                       : spr.width(sprite_index) * std::abs(image_xscale)) / 2;
  }
  // The slider's centre runs on this shorter track: ends 100 and 500 with a sprite 40 long give
  // 120 and 480, and 25 percent lands on 210.
  start_sprite = start_ + half;
  end_sprite = end_ - half;
  reposition();
}

void Obj_Scroll_slider::reposition() {
  Obj_Scroll* s = driven();
  if (!s) return;
  (V_H == "V" ? y : x) = start_sprite + (end_sprite - start_sprite) * s->porcent_transfer / 100;
  // Needed after a slider drag: the displayed offset has jumped to its target, so transfer_step
  // finds no gap and sends no move events.
  Script_Scroll_callChildenMove(game(), s->list);
}

void Obj_Scroll_slider::on_pressed() { pressed = 1; }

void Obj_Scroll_slider::on_step() {
  if (pressed == 0) return;
  Game& g = game();
  if (!g.input().pointer_held()) {
    pressed = 0;
    return;
  }
  Obj_Scroll* s = driven();
  // A track without length would divide by zero below.
  if (!s || end_sprite == start_sprite) return;
  const double along = V_H == "V" ? g.mouse_y() : g.mouse_x();
  // The inverse of reposition(): on a track from 120 to 480, a pointer at 210 gives 25 percent.
  // Pointers past the ends are clamped to 0 or 100.
  Scroll_moveToPorcent_brute(*s, (along - start_sprite) / (end_sprite - start_sprite) * 100);
  reposition();
  after_drag();
}

Obj_Scroll* Obj_Scroll_slider_parallel::driven() {
  return list.empty() ? nullptr : game().find<Obj_Scroll>(list.front());
}

void Obj_Scroll_slider_parallel::after_drag() {
  InstanceId selected = list.empty() ? kNoone : list.front();
  for (InstanceId s : list)
    if (const auto* sc = game().find<Obj_Scroll>(s); sc && sc->pressed == 1) selected = s;
  Script_Scroll_parallel(game(), selected, list);
}

// ---- next and back ----

void Obj_Scroll_next::on_pressed() {
  // Counts from the target, not the displayed offset, so two quick presses add up to two Steps.
  if (auto* s = game().find<Obj_Scroll>(owner)) Scroll_moveToPixels(*s, s->pixels + direction_sign() * s->Step);
}

void Obj_Scroll_next_parallel::on_pressed() {
  if (list.empty()) return;
  auto* first = game().find<Obj_Scroll>(list.front());
  if (!first) return;
  Scroll_moveToPixels(*first, first->pixels + direction_sign() * first->Step);
  Script_Scroll_parallel(game(), first->id(), list);
}

// ---- interface ----

Obj_Scroll& Scroll_create(Game& game, double X, double Y, int Depth, double width, double heigth, InstanceList list,
                          const std::string& V_H, double Holder_step, double sep) {
  DD_ASSERT(V_H == "V" || V_H == "H");
  auto* s = game.create<Obj_Scroll>(X, Y, Depth - 1);
  s->width = width;
  s->heigth = heigth;
  s->list = std::move(list);
  s->V_H = V_H;
  s->Holder_step = Holder_step;
  s->sep = sep;
  // Comes last, as the layout reads every field set above.
  s->refresh();
  return *s;
}

void Scroll_refresh(Obj_Scroll& scroll) { scroll.refresh(); }

void Scroll_add_next(Obj_Scroll& scroll, Obj_Scroll_next& button) {
  button.owner = scroll.id();
  scroll.Next = button.id();
}

void Scroll_add_back(Obj_Scroll& scroll, Obj_Scroll_back& button) {
  button.owner = scroll.id();
  scroll.Back = button.id();
}

void Scroll_add_slider(Obj_Scroll& scroll, Obj_Scroll_slider& slider, double start_, double end_) {
  slider.owner = scroll.id();
  scroll.Slider = slider.id();
  slider.start_ = start_;
  slider.end_ = end_;
  slider.V_H = scroll.V_H;
  // Owner, track ends and orientation must be in place by now: setup() measures the sprite along
  // V_H and finds the scroll through the owner.
  slider.setup();
}

void Scroll_add_next_parallel(const InstanceList& scrolls, Obj_Scroll_next_parallel& button) { button.list = scrolls; }

void Scroll_add_back_parallel(const InstanceList& scrolls, Obj_Scroll_back_parallel& button) { button.list = scrolls; }

void Scroll_add_slider_parallel(const InstanceList& scrolls, Obj_Scroll_slider_parallel& slider, double start_,
                                double end_) {
  Game& g = slider.game();
  // Each scroll of the group knows the slider, so a glide in any of them repositions it, though
  // the percent is read from the first.
  for (InstanceId s : scrolls)
    if (auto* sc = g.find<Obj_Scroll>(s)) sc->Slider = slider.id();
  slider.list = scrolls;
  slider.start_ = start_;
  slider.end_ = end_;
  if (const auto* first = scrolls.empty() ? nullptr : g.find<Obj_Scroll>(scrolls.front())) slider.V_H = first->V_H;
  slider.setup();
}

Obj_Scroll_parallel& Scroll_addParallel(Game& game, const InstanceList& scrolls) {
  auto* p = game.create<Obj_Scroll_parallel>(0, 0, 0);
  p->list = scrolls;
  for (InstanceId s : scrolls)
    if (auto* sc = game.find<Obj_Scroll>(s)) sc->parallelObj = p->id();
  Script_Scroll_parallel(game, scrolls.empty() ? kNoone : scrolls.front(), scrolls);
  return *p;
}

void Scroll_moveToPixels(Obj_Scroll& scroll, double go_to) {
  // std::clamp would not do here, as its behaviour is undefined when the upper bound is below the
  // lower one.
  scroll.pixels = std::max(0.0, std::min(go_to, scroll.move_lenght));
  scroll.porcent = percent_of(scroll.pixels, scroll.move_lenght);
}

void Scroll_moveToPorcent(Obj_Scroll& scroll, double go_to) {
  go_to = std::clamp(go_to, 0.0, 100.0);
  scroll.pixels = scroll.move_lenght * go_to / 100;
  scroll.porcent = go_to;
}

void Scroll_moveToPixels_brute(Obj_Scroll& scroll, double go_to) {
  // No move events are sent here; entries follow once something else runs their move handlers, as
  // the slider's reposition() does.
  Scroll_moveToPixels(scroll, go_to);
  scroll.pixels_transfer = scroll.pixels;
  scroll.porcent_transfer = scroll.porcent;
}

void Scroll_moveToPorcent_brute(Obj_Scroll& scroll, double go_to) {
  Scroll_moveToPorcent(scroll, go_to);
  scroll.pixels_transfer = scroll.pixels;
  scroll.porcent_transfer = scroll.porcent;
}

void Scroll_dragDisable(Obj_Scroll& scroll) { scroll.drag_enable = 0; }
void Scroll_dragEnable(Obj_Scroll& scroll) { scroll.drag_enable = 1; }
double Scroll_getPos(const Obj_Scroll& scroll) { return scroll.pixels; }
double Scroll_getPos_transfer(const Obj_Scroll& scroll) { return scroll.pixels_transfer; }
double Scroll_getPorcent(const Obj_Scroll& scroll) { return scroll.porcent; }
double Scroll_getPorcent_transfer(const Obj_Scroll& scroll) { return scroll.porcent_transfer; }
double Scroll_getLenghtMove(const Obj_Scroll& scroll) { return scroll.move_lenght; }
double Scroll_getLenght(const Obj_Scroll& scroll) { return scroll.length; }
const InstanceList& Scroll_getList(const Obj_Scroll& scroll) { return scroll.list; }
double Scroll_getStep(const Obj_Scroll& scroll) { return scroll.Step; }
const std::string& Scroll_getOrientation(const Obj_Scroll& scroll) { return scroll.V_H; }

int Scroll_isValidClick(const Obj_Scroll_parent& item) {
  Game& g = item.game();
  const auto* m = g.find<Obj_Scroll>(item.master);
  if (!m || !m->contains_strictly(g.mouse_x(), g.mouse_y())) return 0;
  InstanceId at = item.owner;
  // Climbs from holder to scroll through the owners. Scrolls with dragging disabled are passed
  // over, since their press counters do not advance.
  while (const auto* p = g.find<Obj_Scroll_parent>(at)) {
    if (const auto* s = dynamic_cast<const Obj_Scroll*>(p); s && s->drag_enable == 1)
      return s->dragging_abs < kScrollTapDistance && s->press_steps < kScrollTapFrames ? 1 : 0;
    at = p->owner;
  }
  // With no draggable scroll above the item, the press cannot have been a drag.
  return 1;
}

void Script_Scroll_draw_childs(Game& game, const InstanceList& list) {
  for (InstanceId e : list) {
    auto* entry = game.find<Obj_Scroll_parent>(e);
    if (!entry || !entry->visible) continue;
    // Raised just for this call, so that the normal draw pass takes the draw_outside() branch.
    entry->draw = 1;
    entry->on_draw();
    entry->draw = 0;
  }
}

void Script_Scroll_callChildenMove(Game& game, const InstanceList& list) {
  for (InstanceId e : list) game.user_event(e, 1);
}

}  // namespace dd
