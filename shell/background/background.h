#pragma once
// The menu screens' night sky: a blue-to-black gradient over the whole view, shooting stars
// crossing from the left, drifting game pieces, twinkling particles and a slowly turning big
// meteor below the bottom edge; the title lettering; the how-to-play popup and the tutorial
// button with its first-run marker tutorial.dat.
//
// Layers, back to front: gradient 54, drifting pieces 52, twinkling particles 50, shooting
// stars and the big meteor 40.

#include <deque>
#include <string>

#include "runtime/instance.h"
#include "runtime/particles.h"
#include "store/profile.h"
#include "ui/popup/popup.h"

namespace dd {

inline constexpr int kBackgroundDepth = 54;
inline constexpr int kBackgroundPieceDepth = 52;
inline constexpr int kBackgroundTwinkleDepth = 50;
inline constexpr int kBackgroundStarDepth = 40;

/// The gradient and the keeper of the shooting stars; the sound-holding object of the game.
class Obj_Background : public Instance, public SoundSwitchFollower {
 public:
  Color c_blue_ = Color::rgb(35, 39, 73);     ///< top-left colour of the gradient
  Color c_purple_ = Color::rgb(73, 39, 73);   ///< top-right colour of the gradient
  std::deque<InstanceId> list;                ///< live shooting stars, oldest first
  double bottom_stars = 0;                    ///< lowest start height of a new star
  bool still = false;                         ///< reduced motion: no shooting stars, nothing drifts or turns

  std::string object_name() const override { return "Obj_Background"; }
  void on_create() override;
  void on_alarm(int n) override;
  void on_user(int n) override;
  void on_draw() override;
  void on_clean_up() override;
  /// Reads the reduced-motion setting and stops or restarts the sky's motion to match.
  void follow_motion_setting();

 private:
  /// The gradient, painted once into a window-sized picture and drawn as one copy a frame:
  /// painting it costs a third of a software-rendered frame. Painted again when the picture
  /// is lost with the device or the window changes size.
  SurfaceId sky_ = kNoSurface;
  void paint_sky(int w, int h);
};

/// A shooting star: 6 units per frame, 15 degrees unless its creator turns it.
class Obj_Background_star : public Instance {
 public:
  std::string object_name() const override { return "Obj_Background_star"; }
  void on_create() override;
};

/// A game piece drifting across the view at 0.2 scale and 0.6 opacity.
class Obj_Background_meteorite : public Instance {
 public:
  std::string object_name() const override { return "Obj_Background_meteorite"; }
  void on_create() override;
  /// Puts the piece back on one of the four view edges when it has left the view.
  void check();
  /// A new picture, speed and entry edge, each drawn at random.
  void respawn();
  /// Stops the piece where it is (true) or lets it drift on at its own speed.
  void hold(bool still);

 private:
  double drift_ = 0;  ///< its speed while it moves
};

/// Twinkling points over the sky; owns its particle system.
class Obj_Background_stars : public Instance {
 public:
  ParticleSystemId system = kNoParticles;
  ParticleTypeId type = kNoParticles;

  std::string object_name() const override { return "Obj_Background_stars"; }
  void on_create() override;
  void on_alarm(int n) override;
  void on_clean_up() override;
};

/// The big meteor on the room's centre line, just below the visible bottom; turns 0.1 degree a frame.
class Obj_Background_bigMeteor : public Instance {
 public:
  std::string object_name() const override { return "Obj_Background_bigMeteor"; }
  void on_create() override;
  void on_room_start() override;
  void on_alarm(int n) override;
  void on_step() override;
};

/// The title lettering with its tagline 70 units below.
class Obj_Lettering : public Instance {
 public:
  std::string object_name() const override { return "Obj_Lettering"; }
  void on_create() override;
  void on_draw() override;
};

/// The how-to-play popup: picture pages with a text, turned by two arrows.
class Obj_Tutorial_popup : public Obj_Popup_ok {
 public:
  int ind = 0;  ///< the page shown, from 0

  std::string object_name() const override { return "Obj_Tutorial_popup"; }
  void on_create() override;
  void on_step() override;
  void on_draw_gui() override;
  /// Number of pages: the frames of the page picture.
  int page_count() const;

 private:
  double background_top() const;
  double background_bottom() const;
};

/// The tutorial button: on the first start it writes tutorial.dat and runs its own press.
class Obj_Tutorial_button : public Instance {
 public:
  std::string object_name() const override { return "Obj_Tutorial_button"; }
  void on_create() override;
  void on_pressed() override;
  /// The press: writes one debug line; opens nothing.
  void press();
};

/// True while the night sky holds still for reduced motion (false without a sky).
bool sky_still(Game& game);

/// Places the whole night sky (gradient, twinkles, six drifting pieces, the big meteor).
void place_night_sky(Game& game);

}  // namespace dd
