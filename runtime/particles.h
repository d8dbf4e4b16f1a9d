#pragma once
// Particle systems and particle types.
//
// A type describes how particles look and move; a system holds live particles and is updated
// once per frame (after the end step) and drawn automatically at its depth among the instances
// of its layer. Times are frames, speeds room units per frame, angles degrees counter-clockwise
// with 0 pointing right. Random ranges draw from the game's seeded generator.

#include <memory>
#include <vector>

#include "runtime/color.h"
#include "runtime/draw.h"
#include "runtime/sprite.h"

namespace dd {

using ParticleSystemId = int;
using ParticleTypeId = int;
inline constexpr int kNoParticles = -1;

/// Shapes drawn by code when a type has no sprite.
enum class ParticleShape { pixel, disk, square, ring, star, spark, flare };

/// A particle type, as plain settings. Sizes scale a shape's 32-pixel base (or the sprite).
struct ParticleType {
  ParticleShape shape = ParticleShape::disk;
  SpriteId sprite = kNoSprite;  ///< when set, drawn instead of the shape
  bool sprite_animate = false;  ///< run through the sprite's frames over the life
  double life_min = 30, life_max = 30;
  double size_min = 1, size_max = 1, size_incr = 0;
  double xscale = 1, yscale = 1;
  Color color_start = kWhite, color_mid = kWhite, color_end = kWhite;
  double alpha_start = 1, alpha_mid = 1, alpha_end = 1;  ///< opacity over the life (linear in two halves)
  double speed_min = 0, speed_max = 0, speed_incr = 0;
  double direction_min = 0, direction_max = 0, direction_incr = 0;
  double gravity = 0, gravity_direction = 270;  ///< gravity per frame, its direction (270 = down)
  double orientation_min = 0, orientation_max = 0, orientation_incr = 0;
  bool orientation_relative = false;  ///< add the direction of motion to the orientation
  bool additive = false;              ///< drawn with additive blending
};

class Draw;
class Random;
class Sprites;

class Particles {
 public:
  /// Draws its particles with `draw` and `sprites`; emission draws from `random`.
  Particles(Random& random, Draw& draw, const Sprites& sprites);
  ~Particles();
  Particles(const Particles&) = delete;
  Particles& operator=(const Particles&) = delete;

  /// A new type with these settings.
  ParticleTypeId type_create(const ParticleType& settings = {});
  /// The settings of a type, to change them (nullptr for an unknown id).
  ParticleType* type(ParticleTypeId id);
  bool type_exists(ParticleTypeId id) const;
  void type_destroy(ParticleTypeId id);

  /// A new system drawn at a depth in a layer (world or gui).
  ParticleSystemId system_create(int depth = 0, Layer layer = Layer::world);
  bool system_exists(ParticleSystemId id) const;
  void system_destroy(ParticleSystemId id);
  /// Emits n particles of a type at (x, y).
  void emit(ParticleSystemId sys, double x, double y, ParticleTypeId type, int n);
  /// Live particles in a system.
  int count(ParticleSystemId sys) const;
  /// Advances one system one frame (automatic systems are advanced by the game).
  void update(ParticleSystemId sys);
  /// Draws one system now with the current target and layer.
  void draw(ParticleSystemId sys);

  /// Called by Game: advance every automatic system.
  void update_all();
  /// Called by Game: (depth, id) of every automatically drawn system of a layer.
  std::vector<std::pair<int, ParticleSystemId>> drawn_systems(Layer layer) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dd
