/*
 * Draws and animates the night sky behind the menus, and also holds the title lettering, the
 * how-to-play pages and the tutorial button. Placing the sky creates its objects once; from then
 * on they run on their own alarms, which spawn shooting stars, emit twinkles and put strayed
 * pieces back on an edge. The gradient's keeper also keeps the list of live stars and sends the
 * drifting pieces their bounds check, so neither of those looks after its own end. Positions come
 * from the Fitframe view bounds at the moment they are needed, while the cached gradient picture
 * is sized in window pixels.
 */
#include "shell/background/background.h"

#include <algorithm>

#include "runtime/files/protected_map.h"
#include "runtime/game.h"
#include "ui/view_scaling.h"

namespace dd {

namespace {

double view_width() { return Fitframe_getWidth(); }
double view_height() { return Fitframe_getHeight(); }

}  // namespace

// ---- background ----

void Obj_Background::on_create() {
  depth = kBackgroundDepth;
  game().randomize();
  // Alarm 0 fires once for the opening stars; alarms 1 and 2 set themselves again each time they
  // fire, which keeps the sky going.
  alarm[0] = 1;
  alarm[1] = 90;
  alarm[2] = 300;
  if (Script_sound_isOn()) user_event(sound_event);
}

void Obj_Background::on_user(int n) {
  // The sound-start handler: the night sky plays no sound of its own.
}

void Obj_Background::on_alarm(int n) {
  Game& g = game();
  if (n == 0) {
    for (int i = 0; i < 3; ++i) {
      auto* star = g.create<Obj_Background_star>(g.random(view_width()), g.random(100 + view_height()),
                                                 kBackgroundStarDepth);
      list.push_back(star->id());
    }
  } else if (n == 1) {
    // The next star follows after 60, 90 or 120 frames, as irandom(2) yields 0, 1 or 2.
    alarm[1] = 30 * (4 - static_cast<int>(g.irandom(2)));
    bottom_stars = view_height() - 300;
    auto* star = g.create<Obj_Background_star>(Fitframe_getLeft(), g.random(bottom_stars), kBackgroundStarDepth);
    // stars that start low fly flatter: 15 degrees at the top, 10 at bottom_stars
    star->direction = 15 - 5 * star->y / bottom_stars;
    // The star's own creation set both angles to 15, so the picture has to be turned again to
    // match the new heading: a start at half of bottom_stars gives 12.5 degrees.
    star->image_angle = star->direction;
    list.push_back(star->id());
  } else if (n == 2) {
    alarm[2] = 90;
    // Clears from the front and stops at the first star still left of the view width. Ids whose
    // star is already gone are dropped too. The opening stars start at random x, so one that is
    // further right can wait behind an older one until a later pass.
    while (!list.empty()) {
      Instance* star = g.find(list.front());
      if (star && star->x < view_width()) break;
      if (star) star->destroy();
      list.pop_front();
    }
    g.for_each<Obj_Background_meteorite>([](Obj_Background_meteorite& piece) { piece.check(); });
  }
}

// The gradient is painted at an eighth of the window's size and stretched once into the sky's
// picture: a smooth gradient looks the same, and painting it at full size cost most of the
// first frame. Each frame then copies the picture as it is.
constexpr int kSkyShrink = 8;

void Obj_Background::paint_sky(int w, int h) {
  Draw& d = game().draw();
  if (d.surface_exists(sky_)) d.surface_free(sky_);
  sky_ = kNoSurface;
  // A 1280 x 720 window gives a 160 x 90 gradient; the lower bound of 1 covers windows under 8
  // pixels.
  const int sw = std::max(1, w / kSkyShrink), sh = std::max(1, h / kSkyShrink);
  const SurfaceId small = d.surface_create(sw, sh);
  // Returning here leaves sky_ at kNoSurface, so on_draw paints the gradient directly and tries
  // for a picture again on the next frame.
  if (!d.surface_set_target(small)) {
    if (d.surface_exists(small)) d.surface_free(small);
    return;
  }
  // painted opaque; the drawing alpha applies when the picture is drawn
  const double alpha = d.alpha();
  const BlendMode blend = d.blend();
  d.set_alpha(1);
  d.rectangle_color(0, 0, sw - 1, sh - 1, c_blue_, c_purple_, kBlack, kBlack, false);
  d.surface_reset_target();
  sky_ = d.surface_create(w, h);
  if (d.surface_set_target(sky_)) {
    d.set_blend(BlendMode::replace);
    d.surface_draw_stretched(small, 0, 0, w, h);
    d.surface_reset_target();
  }
  // on_draw reads the alpha right after this call to choose its blend mode, so the caller's
  // drawing state must be back in place.
  d.set_blend(blend);
  d.set_alpha(alpha);
  d.surface_free(small);
}

void Obj_Background::on_draw() {
  Game& g = game();
  Draw& d = g.draw();
  // A window size of 0 still asks for a picture of 1 x 1.
  const int w = std::max(1, g.window_width()), h = std::max(1, g.window_height());
  if (!d.surface_exists(sky_) || d.surface_width(sky_) != w || d.surface_height(sky_) != h) paint_sky(w, h);
  if (d.surface_exists(sky_)) {
    // The sky is opaque and the first thing drawn: copied over what is there, not blended.
    const BlendMode blend = d.blend();
    // Replacing ignores what lies beneath, so it is used only at full alpha; below that the
    // current blend mode stays and the sky can fade.
    if (d.alpha() >= 1) d.set_blend(BlendMode::replace);
    d.surface_draw_stretched(sky_, Fitframe_getLeft(), Fitframe_getTop(), view_width(), view_height());
    d.set_blend(blend);
  } else {
    // no picture to be had: paint the gradient straight onto the view
    d.rectangle_color(Fitframe_getLeft(), Fitframe_getTop(), Fitframe_getRight(), Fitframe_getBottom(), c_blue_,
                      c_purple_, kBlack, kBlack, false);
  }
}

void Obj_Background::on_clean_up() {
  Draw& d = game().draw();
  if (d.surface_exists(sky_)) d.surface_free(sky_);
  sky_ = kNoSurface;
}

// ---- shooting star ----

void Obj_Background_star::on_create() {
  sprite_index = game().sprites().find("Sprite_Background_star");
  speed = 6;
  direction = 15;
  image_angle = direction;
}

// ---- drifting piece ----

void Obj_Background_meteorite::on_create() {
  depth = kBackgroundPieceDepth;
  image_xscale = image_yscale = 0.2;
  // Chooses the real start position, replacing the 0, 0 given at creation. Scale and opacity are
  // set only here because a respawn leaves them alone.
  respawn();
  image_alpha = 0.6;
}

void Obj_Background_meteorite::check() {
  // The comparisons are strict, so a piece standing exactly on an edge counts as inside. The check
  // comes from the background's alarm 2, so a piece may be out of view for up to 90 frames before
  // it returns.
  if (x < Fitframe_getLeft() || x > Fitframe_getRight() || y > Fitframe_getBottom() || y < Fitframe_getTop())
    respawn();
}

void Obj_Background_meteorite::respawn() {
  Game& g = game();
  sprite_index = g.sprites().find(g.irandom(1) == 0 ? "Sprite_Droplane_piece_P1" : "Sprite_Droplane_piece_P2");
  speed = g.random_range(1, 4);
  // Each heading lies within 80 degrees of straight inward, so a piece never starts by sliding
  // along its edge or leaving through it. From the left that is 360 plus or minus 80, hence 280 to
  // 440, where 440 is the same heading as 80; from the top it is 270 plus or minus 80.
  switch (g.irandom(3)) {
    case 0:
      x = Fitframe_getLeft();
      y = g.random(view_height());
      direction = g.random_range(280, 440);
      break;
    case 1:
      x = Fitframe_getRight();
      y = g.random(view_height());
      direction = g.random_range(100, 260);
      break;
    case 2:
      x = g.random(view_width());
      y = Fitframe_getTop();
      direction = g.random_range(190, 350);
      break;
    default:
      x = g.random(view_width());
      y = Fitframe_getBottom();
      direction = g.random_range(10, 170);
      break;
  }
}

// ---- twinkling particles ----

void Obj_Background_stars::on_create() {
  depth = kBackgroundTwinkleDepth;
  alarm[0] = 1;
}

void Obj_Background_stars::on_alarm(int n) {
  Game& g = game();
  Particles& p = g.particles();
  if (n == 0) {
    system = p.system_create(kBackgroundTwinkleDepth);
    ParticleType settings;
    settings.shape = ParticleShape::pixel;
    settings.size_min = 0.5;
    settings.size_max = 3;
    settings.xscale = settings.yscale = 2;
    // Opacity runs from 0 to 1 and back to 0 over a particle's life, so points fade in and out
    // instead of popping.
    settings.alpha_start = 0;
    settings.alpha_mid = 1;
    settings.alpha_end = 0;
    settings.life_min = 50;
    settings.life_max = 100;
    type = p.type_create(settings);
    for (int i = 0; i < 10; ++i)
      p.emit(system, Fitframe_getLeft() + g.random(view_width()), Fitframe_getTop() + g.random(view_height() - 300),
             type, 1);
    // The first ten live 50 to 100 frames, later ones 100 to 150. With one emitted every 10
    // frames, about 10 to 15 are alive at a time.
    p.type(type)->life_min = 100;
    p.type(type)->life_max = 150;
    // Alarm 1 is first set here because it emits with the system and type made above.
    alarm[1] = 2;
  } else if (n == 1) {
    alarm[1] = 10;
    p.emit(system, Fitframe_getLeft() + g.random(view_width()), Fitframe_getTop() + g.random(view_height()), type, 1);
  }
}

void Obj_Background_stars::on_clean_up() {
  Particles& p = game().particles();
  // Clean-up can come before alarm 0 has made anything, so both ids are tested first.
  if (system != kNoParticles && p.system_exists(system)) p.system_destroy(system);
  if (type != kNoParticles && p.type_exists(type)) p.type_destroy(type);
  system = type = kNoParticles;
}

// ---- big meteor ----

void Obj_Background_bigMeteor::on_create() {
  depth = kBackgroundStarDepth;
  sprite_index = game().sprites().find("Sprite_Background_bigMeteor");
}

void Obj_Background_bigMeteor::on_room_start() { alarm[0] = 1; }

// Runs one frame after the room starts and replaces the room-based position from creation with one
// taken from the visible view.
void Obj_Background_bigMeteor::on_alarm(int n) {
  if (n != 0) return;
  x = Fitframe_getX();
  y = Fitframe_getBottom() + 200;
}

void Obj_Background_bigMeteor::on_step() { image_angle += 0.1; }

// ---- lettering ----

void Obj_Lettering::on_create() { sprite_index = game().sprites().find("Sprite_Lettering"); }

void Obj_Lettering::on_draw() {
  draw_self();
  game().draw().sprite(game().sprites().find("Sprite_Lettering_social"), 0, x, y + 70);
}

// ---- how to play ----

int Obj_Tutorial_popup::page_count() const {
  return std::max(1, game().sprites().frames(game().sprites().find("Sprite_Droplane_tutorial")));
}

void Obj_Tutorial_popup::on_create() {
  Obj_Popup_ok::on_create();
  ind = 0;
  set_background(kSprPopupLong);
}

// The popup's y is where the picture's origin sits, so subtracting the origin gives the top edge
// from which title, text and arrows are laid out.
double Obj_Tutorial_popup::background_top() const { return y - game().sprites().yorigin(background); }

double Obj_Tutorial_popup::background_bottom() const { return background_top() + background_height(); }

void Obj_Tutorial_popup::on_step() {
  Obj_Popup_ok::on_step();
  Game& g = game();
  const double bottom = background_bottom();
  // The pressed spots repeat the arrow positions in on_draw_gui, and the same page limits decide
  // whether an arrow is shown; change both together. The else keeps it to one page per step, with
  // ind between 0 and the last page.
  if (ind < page_count() - 1 && gui_pressed_within(g, x + 180, bottom - 160, 50)) {
    ++ind;
  } else if (ind > 0 && gui_pressed_within(g, x - 180, bottom - 160, 50)) {
    --ind;
  }
}

void Obj_Tutorial_popup::on_draw_gui() {
  Obj_Popup_ok::on_draw_gui();
  Game& g = game();
  Draw& d = g.draw();
  const double top = background_top(), bottom = background_bottom();
  d.set_font(g.fonts().find(kFontTexts50));
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::middle);
  d.text(x, top + 80, "How to play");
  d.set_font(g.fonts().find(kFontTexts30));
  d.set_valign(VAlign::top);
  // Page 0 has its own text, pages 1 to 3 share one, and later pages show only their picture.
  const char* page_text = ind == 0 ? "Pieces tend to go down" : ind <= 3 ? "Join 4 to win" : "";
  d.text_ext(x, top + 150, page_text, 40, background_width() - 100);
  d.sprite(g.sprites().find("Sprite_Droplane_tutorial"), ind, x, y);
  const SpriteId arrow = g.sprites().find("Sprite_Droplane_tutorial_next");
  if (ind < page_count() - 1) d.sprite(arrow, 0, x + 180, bottom - 160);
  // The same arrow picture, mirrored by a horizontal scale of -1.
  if (ind > 0) d.sprite_ext(arrow, 0, x - 180, bottom - 160, -1, 1, 0, kWhite, 1);
  d.set_font(g.fonts().find(kFontTexts20));
  d.set_valign(VAlign::middle);
}

// ---- tutorial button ----

void Obj_Tutorial_button::on_create() {
  SaveFolder& folder = game().save_folder();
  // Only the file's existence matters; its content is an empty map. A failed save is logged and
  // the press still runs, and while the file is missing the next creation counts as a first start
  // again.
  if (!folder.exists("tutorial.dat")) {
    if (!save_protected_map(folder, "tutorial.dat", ProtectedMap::object()))
      log_line("FILE: tutorial.dat could not be saved");
    press();
  }
}

void Obj_Tutorial_button::on_pressed() { press(); }

void Obj_Tutorial_button::press() {
  if (Script_Popup_isOn()) return;
  game().debug_log("TUTORIAL CREATED - HIDE - need be better");
}

// ---- placing ----

void place_night_sky(Game& game) {
  // Created first so that its randomize() runs before the pieces draw their edges and speeds.
  game.create<Obj_Background>(0, 0, kBackgroundDepth);
  game.create<Obj_Background_stars>(0, 0, kBackgroundTwinkleDepth);
  for (int i = 0; i < 6; ++i) game.create<Obj_Background_meteorite>(0, 0, kBackgroundPieceDepth);
  game.create<Obj_Background_bigMeteor>(game.room_width() / 2.0, game.room_height() + 200, kBackgroundStarDepth);
}

}  // namespace dd
