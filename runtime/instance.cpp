// Instance helpers: destruction, user events, self-drawing, the mask test.
#include "runtime/instance.h"

#include <cmath>
#include <typeinfo>

#include "runtime/game.h"

namespace dd {

// Handles an instance's teardown, user events, drawing, hit test and motion, working on its own
// fields. destroy() raises destroy_run_ before calling the handlers, so a destroy() made from
// inside one returns at once, while alive_ stays true until both have run. Motion is stored as
// speed and direction; the horizontal and vertical parts are computed from them on request.
void Instance::destroy() {
  if (!alive_ || destroy_run_) return;
  destroy_run_ = true;
  on_destroy();
  on_clean_up();
  alive_ = false;
}

void Instance::user_event(int n) {
  DD_ASSERT(n >= 0 && n < kUserEventCount);
  if (n >= 0 && n < kUserEventCount) on_user(n);
}

void Instance::draw_self() {
  if (sprite_index == kNoSprite) return;
  game().draw().sprite_ext(sprite_index, image_index, x, y, image_xscale, image_yscale, image_angle, image_blend,
                           image_alpha);
}

bool Instance::point_in_mask(double px, double py) const {
  const SpriteId m = mask_index != kNoSprite ? mask_index : sprite_index;
  const Sprites& sprites = game_->sprites();
  // A zero scale would divide by zero below.
  if (!sprites.exists(m) || image_xscale == 0 || image_yscale == 0) return false;
  // Into the sprite's own pixels: undo the position, the rotation, then the scale.
  const double a = image_angle * 3.14159265358979323846 / 180.0;
  const double dx = px - x, dy = py - y;
  // Rotation is counter-clockwise on screen (y grows downwards).
  const double rx = dx * std::cos(a) - dy * std::sin(a);
  // With an angle of 90, a point one unit above the position has dx 0, dy -1 and becomes rx 1, ry
  // 0.
  const double ry = dx * std::sin(a) + dy * std::cos(a);
  const double sx = rx / image_xscale + sprites.xorigin(m);
  const double sy = ry / image_yscale + sprites.yorigin(m);
  const BBox b = sprites.bbox(m);
  return sx >= b.left && sx < b.right && sy >= b.top && sy < b.bottom;
}

void Instance::set_hvspeed(double hs, double vs) {
  speed = std::hypot(hs, vs);
  // Standing still has no angle, so the old direction is kept. vs is negated because y grows
  // downwards: (0, -2) gives 90, and (0, 2) gives -90, which the next line turns into 270.
  direction = speed == 0 ? direction : std::atan2(-vs, hs) * 180.0 / 3.14159265358979323846;
  if (direction < 0) direction += 360;
}

double Instance::hspeed() const { return speed * std::cos(direction * 3.14159265358979323846 / 180.0); }
double Instance::vspeed() const { return -speed * std::sin(direction * 3.14159265358979323846 / 180.0); }

std::string Instance::object_name() const {
  std::string n = typeid(*this).name();
  // Itanium mangling of a namespaced name is N<len><name>...E; keep the innermost name.
  std::string out;
  std::size_t i = 0;
  if (!n.empty() && n[0] == 'N') ++i;
  // Each pass overwrites out, so the last name wins: N2dd8InstanceE yields dd, then Instance.
  while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i]))) {
    std::size_t len = 0;
    while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i]))) len = len * 10 + (n[i++] - '0');
    out = n.substr(i, len);
    i += len;
  }
  return out.empty() ? n : out;
}

}  // namespace dd
