// The modal message box over the screen layer.
#include "runtime/message_box.h"

#include <algorithm>
#include <cmath>

#include "runtime/game.h"

namespace dd {
namespace {

// The game's popup look: a dark blue panel with a light edge, a mint OK button, near-white text.
constexpr Color kShade = Color::hex(0x1B1F3B);
constexpr double kShadeAlpha = 0.6;
constexpr Color kPanel = Color::hex(0x2B3163);
constexpr Color kPanelEdge = Color::hex(0x7D8BFF);
constexpr Color kButton = Color::hex(0x34C77B);
constexpr Color kButtonDown = Color::hex(0x249A5C);
constexpr Color kText = Color::hex(0xF4F6FF);

// Sizes in GUI units for a screen layer whose short side is 720; other sizes scale.
constexpr double kFontPx = 32;
constexpr double kMargin = 40;
constexpr double kMaxPanelWidth = 640;
constexpr double kPadding = 40;
constexpr double kGap = 36;
constexpr double kButtonW = 220, kButtonH = 80;
constexpr double kRadius = 28, kEdge = 4;

// Edges count as inside. It needs x1 <= x2 and y1 <= y2.
bool inside(double x, double y, double x1, double y1, double x2, double y2) {
  return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

// Keeps the drawing state of the game's own draw events as it was.
class SavedDrawState {
 public:
  // Reads every setting that MessageBoxPresenter::draw changes, and the destructor writes them
  // back. A new setter call in that method needs its value added here too, or the change leaks
  // into later drawing.
  explicit SavedDrawState(Draw& d)
      : d_(d), color_(d.color()), alpha_(d.alpha()), font_(d.font()), h_(d.halign()), v_(d.valign()),
        blend_(d.blend()), precision_(d.circle_precision()) {}
  ~SavedDrawState() {
    d_.set_color(color_);
    d_.set_alpha(alpha_);
    d_.set_font(font_);
    d_.set_halign(h_);
    d_.set_valign(v_);
    d_.set_blend(blend_);
    d_.set_circle_precision(precision_);
  }
  SavedDrawState(const SavedDrawState&) = delete;
  SavedDrawState& operator=(const SavedDrawState&) = delete;

 private:
  Draw& d_;
  Color color_;
  double alpha_;
  FontId font_;
  HAlign h_;
  VAlign v_;
  BlendMode blend_;
  int precision_;
};

}  // namespace

// Both handle_input and draw call this, so a message raised between the two is already on screen
// in the same frame.
void MessageBoxPresenter::collect() {
  for (MessageBox& m : game_.platform().take_pending_messages()) queue_.push_back(std::move(m));
}

// The cached id is tested by name as well as by existence, so an id that now belongs to another
// font is not used. In either case the font is added again.
FontId MessageBoxPresenter::font() {
  Fonts& fonts = game_.fonts();
  if (font_ == kNoFont || !fonts.exists(font_) || fonts.name(font_) != kFontName)
    font_ = fonts.add(kFontName, kFontPx, FontFace::bold);
  return font_;
}

// Worked out afresh by both handle_input and draw, so the area that reacts to the pointer is the
// one drawn for the current GUI size. With no box open all rectangles stay zero.
MessageBoxLayout MessageBoxPresenter::layout() {
  MessageBoxLayout l;
  if (!open()) return l;
  const double gw = game_.gui_width(), gh = game_.gui_height();
  // The short side sets the scale: 1280 x 720 gives 1, 1920 x 1080 gives 1.5. Below a short side
  // of 180 it stays at 0.25.
  const double unit = std::max(0.25, std::min(gw, gh) / 720.0);
  Draw& d = game_.draw();
  // Measuring uses the current font of the shared Draw, so that font is swapped in here and put
  // back after the loop.
  const FontId keep = d.font();
  d.set_font(font());
  const double panel_w = std::min(gw - 2 * kMargin * unit, kMaxPanelWidth * unit);
  const double pad = kPadding * unit;
  // What is left of the height after margins, padding, gap and button: for a height of 720 at unit
  // 1 that is 720 - 80 - 80 - 116 = 444.
  const double room_for_text = gh - 2 * kMargin * unit - 2 * pad - (kGap + kButtonH) * unit;
  // A long text is drawn smaller until it fits the screen (down to half size).
  double scale = unit;
  double text_h = 0;
  // Six measurements allow at most five reductions, ending near 0.53 of the unit. The break comes
  // before the next reduction, so text_h and scale belong together; at the last step the text is
  // accepted even if it is still too tall.
  for (int step = 0; step < 6; ++step) {
    const double wrap = std::max(1.0, panel_w - 2 * pad);
    // Text is measured at the font's own size, so the width is divided by the scale and the height
    // multiplied by it. A width of 560 at scale 0.88 wraps at about 636, so smaller text also fits
    // more on a line.
    text_h = d.text_ext_height(queue_.front().text, -1, wrap / scale) * scale;
    if (text_h <= room_for_text || step == 5) break;
    scale *= 0.88;
  }
  d.set_font(keep);
  const double panel_h = pad + text_h + (kGap + kButtonH) * unit + pad;
  const double cx = gw / 2, cy = gh / 2;
  l.panel_x1 = cx - panel_w / 2;
  l.panel_x2 = cx + panel_w / 2;
  l.panel_y1 = cy - panel_h / 2;
  l.panel_y2 = cy + panel_h / 2;
  l.text_x = cx;
  l.text_y = l.panel_y1 + pad;
  l.text_scale = scale;
  l.wrap_w = panel_w - 2 * pad;
  l.ok_x1 = cx - kButtonW * unit / 2;
  l.ok_x2 = cx + kButtonW * unit / 2;
  // The button is placed upwards from the bottom padding. Since panel_h includes kGap, exactly
  // that gap remains between the text and the button.
  l.ok_y2 = l.panel_y2 - pad;
  l.ok_y1 = l.ok_y2 - kButtonH * unit;
  l.radius = kRadius * unit;
  return l;
}

// Needs an open box. The id is copied first because pop_front destroys the message, and disarming
// keeps a press made on this box from closing the next one.
void MessageBoxPresenter::close_front() {
  const std::int64_t id = queue_.front().id;
  queue_.pop_front();
  ok_armed_ = false;
  game_.platform().answer_message(id, true);
}

void MessageBoxPresenter::handle_input() {
  collect();
  if (!open()) return;
  Input& in = game_.input();
  const MessageBoxLayout l = layout();
  const double mx = game_.mouse_gui_x(), my = game_.mouse_gui_y();
  const bool over_ok = inside(mx, my, l.ok_x1, l.ok_y1, l.ok_x2, l.ok_y2);
  bool close = in.key_pressed(kKeyEnter) || in.key_pressed(kKeyEscape);
  // OK acts like any button: down on it, then up on it. A press and release within one frame
  // counts as well.
  if (in.pointer_pressed()) ok_armed_ = over_ok;
  // Handled after the press, so a click within one frame finds the button already armed. Letting
  // go elsewhere disarms it, which lets a player back out by sliding off OK.
  if (in.pointer_released()) {
    if (ok_armed_ && over_ok) close = true;
    ok_armed_ = false;
  }
  // Comes after the reads above, which still need the frame's input. It also runs on the frame
  // that closes the box, so the closing click or key does not act on the instances behind.
  in.block_frame();
  if (close) close_front();
}

void MessageBoxPresenter::draw() {
  collect();
  if (!open()) return;
  const MessageBoxLayout l = layout();
  Draw& d = game_.draw();
  SavedDrawState keep(d);
  d.set_blend(BlendMode::normal);
  d.set_circle_precision(24);

  d.set_color(kShade);
  d.set_alpha(kShadeAlpha);
  d.rectangle(0, 0, game_.gui_width(), game_.gui_height(), false);

  // The layout carries no unit, so it is recovered from the radius: 42 / 28 gives 1.5.
  const double unit = l.radius / kRadius;
  const double edge = kEdge * unit;
  d.set_alpha(1);
  d.set_color(kPanelEdge);
  // The edge is a larger panel drawn first, of which only the rim stays visible. Its radius grows
  // by the same amount to keep the rim even around the corners.
  d.roundrect(l.panel_x1 - edge, l.panel_y1 - edge, l.panel_x2 + edge, l.panel_y2 + edge, l.radius + edge, false);
  d.set_color(kPanel);
  d.roundrect(l.panel_x1, l.panel_y1, l.panel_x2, l.panel_y2, l.radius, false);

  d.set_font(font());
  d.set_color(kText);
  d.set_halign(HAlign::center);
  d.set_valign(VAlign::top);
  // The wrap width is divided by the scale just as in layout(); otherwise lines could break
  // elsewhere and the text would not match the measured height.
  d.text_ext_transformed(l.text_x, l.text_y, queue_.front().text, -1, l.wrap_w / l.text_scale, l.text_scale,
                         l.text_scale, 0);

  // The same test that closes the box on release, so the darker colour shows exactly when letting
  // go would count.
  const bool down = ok_armed_ && inside(game_.mouse_gui_x(), game_.mouse_gui_y(), l.ok_x1, l.ok_y1, l.ok_x2, l.ok_y2);
  d.set_color(down ? kButtonDown : kButton);
  d.roundrect(l.ok_x1, l.ok_y1, l.ok_x2, l.ok_y2, (l.ok_y2 - l.ok_y1) / 2, false);
  d.set_color(kWhite);
  d.set_valign(VAlign::middle);
  // Scaled by unit and not by text_scale, so a long message does not shrink the button's label.
  d.text_ext_transformed((l.ok_x1 + l.ok_x2) / 2, (l.ok_y1 + l.ok_y2) / 2, "OK", -1, -1, unit, unit, 0);
}

}  // namespace dd
