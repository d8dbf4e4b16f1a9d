// Particle systems: emission, per-frame motion, drawing by shape or sprite.
#include "runtime/particles.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "runtime/draw.h"
#include "runtime/random.h"
#include "runtime/sprite.h"

namespace dd {
namespace {

// Simulates and draws particles held in systems, each particle following the settings of a shared
// type. emit() rolls a particle's starting values once, update() ages, moves and expires it, and
// draw() derives its colour, alpha and frame from its age. Particles refer to their type by id, so
// a change made through type() also affects those already in flight. Systems can opt out of
// update_all() and drawn_systems() and still be updated or drawn by id.
constexpr double kPi = 3.14159265358979323846;

struct Particle {
  ParticleTypeId type;
  double x, y, speed, direction, size, orientation;
  // Both count updates. A particle is removed once age reaches life, so between updates age stays
  // below life.
  int life, age = 0;
  bool tinted = false;
  Color tint;
};

struct System {
  int depth = 0;
  Layer layer = Layer::world;
  double ox = 0, oy = 0;
  bool auto_update = true, auto_draw = true;
  std::vector<Particle> parts;
};

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

// Holds references, so the random source, the drawing target and the sprites must outlive it.
struct Particles::Impl {
  Impl(Random& random, Draw& draw, const Sprites& sprites) : random(random), draw(draw), sprites(sprites) {}
  Random& random;
  Draw& draw;
  const Sprites& sprites;
  std::map<ParticleTypeId, ParticleType> types;
  std::map<ParticleSystemId, System> systems;
  // Ids count up and are not reused after a destroy, so a stale id finds nothing instead of a
  // newer entry.
  int next_type = 0, next_system = 0;
};

Particles::Particles(Random& random, Draw& draw, const Sprites& sprites)
    : impl_(std::make_unique<Impl>(random, draw, sprites)) {}
Particles::~Particles() = default;

ParticleTypeId Particles::type_create(const ParticleType& settings) {
  const ParticleTypeId id = impl_->next_type++;
  impl_->types[id] = settings;
  return id;
}
// The pointer stays good while other types come and go, since map nodes do not move, but dangles
// once this type is destroyed.
ParticleType* Particles::type(ParticleTypeId id) {
  auto it = impl_->types.find(id);
  return it == impl_->types.end() ? nullptr : &it->second;
}
bool Particles::type_exists(ParticleTypeId id) const { return impl_->types.count(id) != 0; }
// Takes the type's live particles out of every system too, so none is left pointing at a missing
// type.
void Particles::type_destroy(ParticleTypeId id) {
  impl_->types.erase(id);
  for (auto& [sid, sys] : impl_->systems)
    std::erase_if(sys.parts, [id](const Particle& p) { return p.type == id; });
}

ParticleSystemId Particles::system_create(int depth, Layer layer) {
  const ParticleSystemId id = impl_->next_system++;
  System s;
  s.depth = depth;
  // Any layer other than gui falls back to world.
  s.layer = layer == Layer::gui ? Layer::gui : Layer::world;
  impl_->systems[id] = std::move(s);
  return id;
}
bool Particles::system_exists(ParticleSystemId id) const { return impl_->systems.count(id) != 0; }
void Particles::system_destroy(ParticleSystemId id) { impl_->systems.erase(id); }

void Particles::emit(ParticleSystemId sys, double x, double y, ParticleTypeId type, int n) {
  auto si = impl_->systems.find(sys);
  auto ti = impl_->types.find(type);
  if (si == impl_->systems.end() || ti == impl_->types.end() || n <= 0) return;
  const ParticleType& t = ti->second;
  Random& g = impl_->random;
  for (int k = 0; k < n; ++k) {
    Particle p{};
    p.type = type;
    p.x = x;
    p.y = y;
    // Five random values are drawn per particle, in this order; reordering them changes what a
    // given seed produces.
    p.speed = g.random_range(t.speed_min, t.speed_max);
    p.direction = g.random_range(t.direction_min, t.direction_max);
    p.size = g.random_range(t.size_min, t.size_max);
    p.orientation = g.random_range(t.orientation_min, t.orientation_max);
    // At least one frame: a roll of 0.3 rounds to 0 and becomes 1. draw() divides by life, so zero
    // must not get through.
    p.life = std::max(1, static_cast<int>(std::lround(g.random_range(t.life_min, t.life_max))));
    si->second.parts.push_back(p);
  }
}

int Particles::count(ParticleSystemId sys) const {
  auto it = impl_->systems.find(sys);
  return it == impl_->systems.end() ? 0 : static_cast<int>(it->second.parts.size());
}

void Particles::update(ParticleSystemId sys) {
  auto si = impl_->systems.find(sys);
  if (si == impl_->systems.end()) return;
  auto& parts = si->second.parts;
  for (Particle& p : parts) {
    ++p.age;
    auto ti = impl_->types.find(p.type);
    if (ti == impl_->types.end()) continue;
    const ParticleType& t = ti->second;
    p.speed += t.speed_incr;
    p.direction += t.direction_incr;
    p.size = std::max(0.0, p.size + t.size_incr);
    p.orientation += t.orientation_incr;
    double vx = p.speed * std::cos(p.direction * kPi / 180), vy = -p.speed * std::sin(p.direction * kPi / 180);
    // Gravity is added to the velocity as a vector, then speed and direction are worked out again
    // so the pull builds up. Speed 3 at direction 0 with gravity 4 at 270 gives vx 3, vy 4, hence
    // speed 5 at about -53 degrees.
    if (t.gravity != 0) {
      vx += t.gravity * std::cos(t.gravity_direction * kPi / 180);
      vy -= t.gravity * std::sin(t.gravity_direction * kPi / 180);
      p.speed = std::hypot(vx, vy);
      // At zero speed the angle is undefined, so the last direction stays.
      if (p.speed > 0) p.direction = std::atan2(-vy, vx) * 180 / kPi;
    }
    p.x += vx;
    p.y += vy;
  }
  // Removal waits until the loop is over, as erasing inside it would invalidate the iteration. A
  // life of 3 survives two updates and goes in the third.
  std::erase_if(parts, [](const Particle& p) { return p.age >= p.life; });
}

void Particles::draw(ParticleSystemId sys) {
  auto si = impl_->systems.find(sys);
  if (si == impl_->systems.end()) return;
  Draw& d = impl_->draw;
  // The colour, alpha and blend mode are shared with other drawing, so they are saved here and put
  // back at the end.
  const Color keep_c = d.color();
  const double keep_a = d.alpha();
  const BlendMode keep_b = d.blend();
  const System& s = si->second;
  for (const Particle& p : s.parts) {
    auto ti = impl_->types.find(p.type);
    if (ti == impl_->types.end()) continue;
    const ParticleType& t = ti->second;
    const double f = double(p.age) / p.life;
    // Two straight ramps meeting at half life: f 0.25 is halfway from start to mid, f 0.75 halfway
    // from mid to end. Colour follows the same split.
    const double a = f < 0.5 ? lerp(t.alpha_start, t.alpha_mid, f * 2) : lerp(t.alpha_mid, t.alpha_end, f * 2 - 1);
    const Color c = p.tinted ? p.tint
                             : (f < 0.5 ? merge_color(t.color_start, t.color_mid, f * 2)
                                        : merge_color(t.color_mid, t.color_end, f * 2 - 1));
    const double x = p.x + s.ox, y = p.y + s.oy;
    const double ang = p.orientation + (t.orientation_relative ? p.direction : 0);
    d.set_blend(t.additive ? BlendMode::add : BlendMode::normal);
    // A sprite takes precedence over the shape.
    if (t.sprite != kNoSprite) {
      const int frames = impl_->sprites.frames(t.sprite);
      // Spreads the frames over the lifetime: with 4 frames, f 0.6 gives 2.4, so frame 2. Since f
      // stays below 1, the result does not run past the last frame.
      const double frame = t.sprite_animate && frames > 0 ? std::floor(f * frames) : 0;
      d.sprite_ext(t.sprite, frame, x, y, p.size * t.xscale, p.size * t.yscale, ang, c, a);
      continue;
    }
    d.set_color(c);
    d.set_alpha(a);
    // Half the extent before scaling: at size 1 and scale 1 a square is 32 units wide.
    const double r = 16 * p.size;
    switch (t.shape) {
      case ParticleShape::pixel:
        d.rectangle(x, y, x, y, false);
        break;
      case ParticleShape::disk:
        // Circles take xscale alone; yscale has no effect on disks and rings.
        d.circle(x, y, r * t.xscale, false);
        break;
      case ParticleShape::ring:
        d.circle(x, y, r * t.xscale, true);
        break;
      case ParticleShape::square:
        d.rectangle(x - r * t.xscale, y - r * t.yscale, x + r * t.xscale, y + r * t.yscale, false);
        break;
      case ParticleShape::star:
      case ParticleShape::spark:
      case ParticleShape::flare: {
        // A star of 5 (star) or 4 (spark, flare) points, inner radius 40%.
        const int points = t.shape == ParticleShape::star ? 5 : 4;
        // With r 16 the inner corners lie at 4 for a flare and 6.4 for the other two.
        const double inner = t.shape == ParticleShape::flare ? 0.25 : 0.4;
        d.primitive_begin(Primitive::triangle_fan);
        d.vertex(x, y);
        // Rim vertices alternate between tip and inner corner, and the last repeats the first to
        // close the fan: a star has 10 steps of 36 degrees, so 11 rim vertices. The added 90 makes
        // the first tip point up when ang is 0.
        for (int k = 0; k <= points * 2; ++k) {
          const double rr = (k % 2 == 0 ? r : r * inner);
          const double th = (ang + 90 + 180.0 * k / points) * kPi / 180;
          d.vertex(x + rr * t.xscale * std::cos(th), y - rr * t.yscale * std::sin(th));
        }
        d.primitive_end();
        break;
      }
    }
  }
  d.set_color(keep_c);
  d.set_alpha(keep_a);
  d.set_blend(keep_b);
}

void Particles::update_all() {
  for (auto& [id, s] : impl_->systems)
    if (s.auto_update) update(id);
}

// Pairs come out in ascending id order, not sorted by depth, and include systems that have no
// particles.
std::vector<std::pair<int, ParticleSystemId>> Particles::drawn_systems(Layer layer) const {
  std::vector<std::pair<int, ParticleSystemId>> out;
  for (const auto& [id, s] : impl_->systems)
    if (s.auto_draw && s.layer == layer) out.emplace_back(s.depth, id);
  return out;
}

}  // namespace dd
