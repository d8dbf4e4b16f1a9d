// Drawing commands: layer coordinates to target pixels, text layout, shapes and primitives.
#include "runtime/draw.h"

#include <algorithm>
#include <cmath>

#include "runtime/game.h"
#include "runtime/resources.h"

namespace dd {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds alpha to the nearest of 256 steps and clamps before the narrowing cast: 0.5 gives 127.5,
// stored as 128, and 1.2 gives 306, held at 255 instead of wrapping round to 50.
Rgba8 rgba(Color c, double a) {
  return Rgba8{c.r, c.g, c.b, static_cast<std::uint8_t>(std::clamp(std::lround(a * 255.0), 0L, 255L))};
}

// The texture coordinates stay 0 for shapes drawn with kNoTexture; primitive_end passes its own.
Vertex vtx(float x, float y, Rgba8 c, float u = 0, float v = 0) { return Vertex{{x, y}, c, {u, v}}; }

}  // namespace

// ---------------------------------------------------------------- DrawnFrame

const DrawnText* DrawnFrame::find_text(std::string_view part) const {
  // The pointer leads into texts, so it holds only until that vector changes. An empty part
  // matches the first text.
  for (const auto& t : texts)
    if (t.text.find(part) != std::string::npos) return &t;
  return nullptr;
}

bool DrawnFrame::has_text(std::string_view text) const {
  return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
}

std::string DrawnFrame::all_text() const {
  std::string out;
  for (const auto& t : texts) {
    // The separator depends on the output so far, so empty texts at the start add no blank lines.
    if (!out.empty()) out += '\n';
    out += t.text;
  }
  return out;
}

int DrawnFrame::sprite_count(std::string_view name) const {
  return static_cast<int>(std::count_if(sprites.begin(), sprites.end(), [&](const DrawnSprite& s) { return s.name == name; }));
}

// ---------------------------------------------------------------- sprites

void Draw::sprite(SpriteId s, double frame, double x, double y) { sprite_ext(s, frame, x, y, 1, 1, 0, kWhite, alpha_); }

// Places the frame so that its origin lands on (x, y), then hands one copy to the renderer and
// records the draw. The scale's size goes into dst and its sign into the flip flags, since a
// rectangle cannot have a negative size.
void Draw::sprite_ext(SpriteId s, double frame, double x, double y, double xscale, double yscale, double angle,
                      Color blend, double alpha) {
  const SpriteData* sd = r_.sprites->impl_->get(s);
  // A missing sprite, one without frames or a zero scale leaves neither a picture nor a record.
  if (!sd || sd->tex.empty() || xscale == 0 || yscale == 0) return;
  const int n = static_cast<int>(sd->tex.size());
  // C++'s % keeps the sign of a negative number, so n is added and the remainder taken again. With
  // 4 frames, -0.5 floors to -1, stays -1 after the first %, and becomes 3.
  const int f = ((static_cast<int>(std::floor(frame)) % n) + n) % n;
  const detail::Xform X = r_.xform();
  const double ax = std::abs(xscale) * X.sx, ay = std::abs(yscale) * X.sy;
  // Mirroring happens inside dst, so the origin is then measured from the opposite edge. A 32 wide
  // picture with origin 8 and xscale -2, in an unscaled view, has its origin (32 - 8) * 2 = 48
  // pixels from dst's left edge.
  const double ox = (xscale < 0 ? sd->w - sd->xo : sd->xo) * ax;
  const double oy = (yscale < 0 ? sd->h - sd->yo : sd->yo) * ay;
  const float px = static_cast<float>(X.px(x)), py = static_cast<float>(X.py(y));
  const RectF dst{px - float(ox), py - float(oy), float(sd->w * ax), float(sd->h * ay)};
  const int flip = (xscale < 0 ? kFlipHorizontal : 0) | (yscale < 0 ? kFlipVertical : 0);
  // The angle is negated because callers count counter-clockwise while the copy turns clockwise.
  // The pivot is relative to dst's corner and equals the origin offset, which keeps (x, y) fixed
  // as the picture turns.
  r_.copy(sd->tex[f], RectI{0, 0, sd->w, sd->h}, dst, -angle, PointF{float(ox), float(oy)},
          flip, blend, alpha, blend_);
  // The record keeps the caller's layer coordinates and signed scales, not target pixels, but the
  // frame after wrapping.
  r_.record().sprites.push_back(DrawnSprite{sd->name, s, f, x, y, xscale, yscale, angle, alpha, r_.layer()});
}

void Draw::sprite_stretched(SpriteId s, double frame, double x, double y, double w, double h, Color blend,
                            double alpha) {
  const SpriteData* sd = r_.sprites->impl_->get(s);
  if (!sd || sd->tex.empty() || w == 0 || h == 0) return;
  const int n = static_cast<int>(sd->tex.size());
  const int f = ((static_cast<int>(std::floor(frame)) % n) + n) % n;
  const detail::Xform X = r_.xform();
  // Both corners are converted and then sorted, so a negative size mirrors the picture. In an
  // unscaled view x = 100 and w = -40 give x2 = 60: dst runs from 60 to 100, flipped horizontally.
  double x1 = X.px(x), y1 = X.py(y), x2 = X.px(x + w), y2 = X.py(y + h);
  const int flip = (x2 < x1 ? kFlipHorizontal : 0) | (y2 < y1 ? kFlipVertical : 0);
  const RectF dst{float(std::min(x1, x2)), float(std::min(y1, y2)), float(std::abs(x2 - x1)), float(std::abs(y2 - y1))};
  r_.copy(sd->tex[f], RectI{0, 0, sd->w, sd->h}, dst, 0, PointF{0, 0}, flip,
          blend, alpha, blend_);
  // Size is recorded as a scale, so a 32 wide sprite stretched to 64 reads as xscale 2.
  r_.record().sprites.push_back(
      DrawnSprite{sd->name, s, f, x, y, w / sd->w, h / sd->h, 0, alpha, r_.layer()});
}

void Draw::sprite_part(SpriteId s, double frame, double left, double top, double w, double h, double x, double y,
                       double xscale, double yscale, Color blend, double alpha) {
  const SpriteData* sd = r_.sprites->impl_->get(s);
  if (!sd || sd->tex.empty()) return;
  // Fractions are cut off, then the corner is held inside the frame before the size is limited to
  // what remains. For a 32 wide sprite, left 24 and w 16 leave pw = 8, so the copy never reads
  // past the picture.
  const int l = std::clamp(static_cast<int>(left), 0, sd->w), t = std::clamp(static_cast<int>(top), 0, sd->h);
  const int pw = std::clamp(static_cast<int>(w), 0, sd->w - l), ph = std::clamp(static_cast<int>(h), 0, sd->h - t);
  // Unlike sprite_ext, a negative scale draws nothing here instead of mirroring.
  if (pw <= 0 || ph <= 0 || xscale <= 0 || yscale <= 0) return;
  const int n = static_cast<int>(sd->tex.size());
  const int f = ((static_cast<int>(std::floor(frame)) % n) + n) % n;
  const detail::Xform X = r_.xform();
  const RectF dst{float(X.px(x)), float(X.py(y)), float(pw * xscale * X.sx), float(ph * yscale * X.sy)};
  r_.copy(sd->tex[f], RectI{l, t, pw, ph}, dst, 0, PointF{0, 0}, kFlipNone, blend, alpha, blend_);
  r_.record().sprites.push_back(DrawnSprite{sd->name, s, f, x, y, xscale, yscale, 0, alpha, r_.layer()});
}

// ---------------------------------------------------------------- text

namespace {

// A font as the text code measures it: its data, and the baked glyphs with their scale.
struct TextFont {
  // Needed for shaping the lines that the baked glyphs do not cover.
  FontData* data = nullptr;
  // view.f holds the baked glyphs and their metrics; multiplying those by view.k brings them to
  // the layout's units.
  FontView view;
};

double text_line_width(const TextFont& t, std::string_view line) {
  const FontView& v = t.view;
  // Lines the baked glyphs cannot draw are measured as they are drawn: shaped.
  if (!baked_covers(*v.f, line)) return font_shaper(*t.data).shape(line, v.f->px).width * v.k;
  double w = 0;
  // There is no step in the loop header because next_codepoint moves i past the bytes it reads.
  // Code points without a glyph add no width.
  for (std::size_t i = 0; i < line.size();) {
    const Glyph* g = glyph_for(*v.f, next_codepoint(line, i));
    if (g) w += g->xadvance * v.k;
  }
  return w;
}

// Splits at newlines first, then wraps each paragraph if wrap_w is not negative. The result has at
// least one line: an empty string gives one empty line, and a newline at the end adds another,
// which counts towards the text's height.
std::vector<std::string> layout_lines(const TextFont& f, std::string_view s, double wrap_w) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = s.find('\n', start);
    std::string_view para = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Drops the carriage return of a CR LF line end, which would otherwise be measured and drawn
    // as a character.
    if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
    if (wrap_w < 0) {
      lines.emplace_back(para);
    } else {
      // Greedy wrapping at spaces; a word wider than the width stays whole on its own line.
      std::string current;
      std::size_t p = 0;
      // Tells "no word yet" apart from "the line so far is empty", so that the first word gets no
      // space before it and is accepted whatever its width.
      bool any = false;
      // p may equal the size after a space at the end; that pass yields an empty word, which keeps
      // the space. Double spaces survive in the same way: "a  b" splits into "a", "" and "b" and
      // is joined back unchanged.
      while (p <= para.size()) {
        const std::size_t sp = para.find(' ', p);
        std::string_view word = para.substr(p, sp == std::string_view::npos ? std::string_view::npos : sp - p);
        std::string candidate = any ? current + " " + std::string(word) : std::string(word);
        // The whole candidate is measured, spaces included, because a shaped line's width need not
        // be the sum of its words. If "one two" fits and "one two three" does not, "one two" is
        // finished and "three" starts the next line without the space.
        if (any && text_line_width(f, candidate) > wrap_w) {
          lines.push_back(current);
          current = std::string(word);
        } else {
          current = std::move(candidate);
        }
        any = true;
        if (sp == std::string_view::npos) break;
        p = sp + 1;
      }
      // Pushed even when empty, so that a blank paragraph still takes up a line.
      lines.push_back(current);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

double Draw::text_width(std::string_view s) const { return text_ext_width(s, -1, -1); }
double Draw::text_height(std::string_view s) const { return text_ext_height(s, -1, -1); }

double Draw::text_ext_width(std::string_view s, double sep, double wrap_w) const {
  FontData* fd = r_.fonts->impl_->get(font_);
  // The layout uses the same size 0 view as text_ext_transformed, so measured widths and line
  // breaks agree with those drawn at scale 1.
  const TextFont f{fd, r_.fonts->impl_->view(fd, 0)};
  if (!f.view.f) return 0;
  double w = 0;
  for (const auto& line : layout_lines(f, s, wrap_w)) w = std::max(w, text_line_width(f, line));
  return w;
}

double Draw::text_ext_height(std::string_view s, double sep, double wrap_w) const {
  FontData* fd = r_.fonts->impl_->get(font_);
  const TextFont f{fd, r_.fonts->impl_->view(fd, 0)};
  if (!f.view.f) return 0;
  // A negative sep selects the font's own line height; 0 is a real value and puts the lines on top
  // of each other.
  const double lh = sep < 0 ? f.view.f->line_h * f.view.k : sep;
  return lh * static_cast<double>(layout_lines(f, s, wrap_w).size());
}

void Draw::text(double x, double y, std::string_view s) { text_ext_transformed(x, y, s, -1, -1, 1, 1, 0); }
void Draw::text_ext(double x, double y, std::string_view s, double sep, double wrap_w) {
  text_ext_transformed(x, y, s, sep, wrap_w, 1, 1, 0);
}
void Draw::text_transformed(double x, double y, std::string_view s, double xscale, double yscale, double angle) {
  text_ext_transformed(x, y, s, -1, -1, xscale, yscale, angle);
}
// The text path reads colour and alpha from the state, so they are swapped in for one call and
// then put back.
void Draw::text_color(double x, double y, std::string_view s, Color c, double alpha) {
  const Color keep_c = color_;
  const double keep_a = alpha_;
  color_ = c;
  alpha_ = alpha;
  text(x, y, s);
  color_ = keep_c;
  alpha_ = keep_a;
}

// Lays the text out with one view of the font (base) and draws it with another (look) rasterised
// for the final size. Offsets stay in unscaled text units, with the origin at (x, y), until they
// are passed to emit, which places and turns each glyph box.
void Draw::text_ext_transformed(double x, double y, std::string_view s, double sep, double wrap_w, double xscale,
                                double yscale, double angle) {
  FontData* fd = r_.fonts->impl_->get(font_);
  // Recorded before the early returns, so an empty string or a text without a usable font still
  // shows up in the frame's record. The id is the resolved font's index in the list, which
  // requires fd to point into that list.
  r_.record().texts.push_back(DrawnText{std::string(s), x, y,
                                        fd ? static_cast<FontId>(fd - r_.fonts->impl_->list.data()) : kNoFont,
                                        fd ? fd->name : std::string(), color_, alpha_, halign_, valign_, r_.layer()});
  const FontView base = r_.fonts->impl_->view(fd, 0);
  if (!base.f || s.empty()) return;
  const TextFont base_font{fd, base};
  const detail::Xform X = r_.xform();
  // Glyphs are rasterised at the size they reach the target, so scaled views and scaled text
  // stay sharp; the layout keeps the font's own metrics whatever the size drawn.
  const int px = static_cast<int>(std::lround(fd->size * std::abs(yscale * X.sy)));
  // Only the vertical scale picks the glyph size: size 12 with yscale 2 in a view scaled by 1.5
  // asks for 36. A different horizontal scale stretches these glyphs.
  const FontView look = r_.fonts->impl_->view(fd, px);
  if (!look.f) return;
  const auto lines = layout_lines(base_font, s, wrap_w);
  const double lh = sep < 0 ? base.f->line_h * base.k : sep;
  const double total = lh * lines.size();
  // Moves the whole block, not each line: three lines of 20 make total 60, so top starts at 0,
  // middle at -30 and bottom at -60.
  const double top = valign_ == VAlign::top ? 0 : valign_ == VAlign::middle ? -total / 2 : -total;
  const double a = angle * kPi / 180.0, ca = std::cos(a), sa = std::sin(a);
  // One glyph box in text-local units (lx, ly, gw, gh), scaled, then rotated about the text's origin.
  auto emit = [&](TextureId tex, const RectI& src, double lx, double ly, double gw, double gh, bool own_colours = false) {
    // White leaves glyphs that bring their own colours as they are; alpha still applies to them.
    const Color tint = own_colours ? kWhite : color_;
    if (angle == 0) {
      const RectF dst{float(X.px(x + lx)), float(X.py(y + ly)), float(gw * X.sx), float(gh * X.sy)};
      r_.copy(tex, src, dst, 0, PointF{0, 0}, kFlipNone, tint, alpha_, blend_);
    } else {
      // Turning a box about the text's origin equals moving its centre round that origin and
      // turning the box about its own centre. At 90 degrees a centre 10 to the right moves to 10
      // above, as y grows downwards.
      const double cx = lx + gw / 2, cy = ly + gh / 2;
      const double rx = x + cx * ca + cy * sa, ry = y - cx * sa + cy * ca;
      const double dw = gw * X.sx, dh = gh * X.sy;
      const RectF dst{float(X.px(rx) - dw / 2), float(X.py(ry) - dh / 2), float(dw), float(dh)};
      r_.copy(tex, src, dst, -angle, PointF{float(dw / 2), float(dh / 2)}, kFlipNone, tint, alpha_, blend_);
    }
  };
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::string& line = lines[li];
    const double w = text_line_width(base_font, line);
    // Each line is aligned by its own unscaled width: w = 80 starts at 0, -40 or -80 for left,
    // center or right.
    double pen = halign_ == HAlign::left ? 0 : halign_ == HAlign::center ? -w / 2 : -w;
    const double baseline = top + li * lh + base.f->ascent * base.k;
    // One character that the baked glyphs lack sends the whole line through shaping, the same test
    // by which text_line_width measured it.
    if (!baked_covers(*base.f, line)) {
      // Shaped at the size drawn, so that the glyphs stay sharp; positions scale with look.k.
      const ShapedLine shaped = font_shaper(*fd).shape(line, look.f->px);
      for (const ShapedGlyph& sg : shaped.glyphs) {
        const ShapedGlyphImage& img = shaped_glyph_image(r_, *fd, sg, look.f->px);
        // Glyphs without an image need no pen step, since shaped positions count from the start of
        // the line.
        if (img.tex == kNoTexture) continue;
        emit(img.tex, RectI{0, 0, img.w, img.h}, (pen + (sg.x + img.left) * look.k) * xscale,
             (baseline + (sg.y - img.top) * look.k) * yscale, img.w * look.k * xscale, img.h * look.k * yscale,
             img.colour);
      }
      continue;
    }
    for (std::size_t i = 0; i < line.size();) {
      const std::uint32_t cp = next_codepoint(line, i);
      const Glyph* adv = glyph_for(*base.f, cp);
      const Glyph* g = glyph_for(*look.f, cp);
      // A code point missing from either size neither draws nor moves the pen.
      if (!adv || !g) continue;
      // Glyphs with an empty box, as a space usually has, only move the pen.
      if (g->x1 > g->x0) {
        emit(look.f->tex, RectI{int(g->x0), int(g->y0), int(g->x1 - g->x0), int(g->y1 - g->y0)},
             (pen + g->xoff * look.k) * xscale, (baseline + g->yoff * look.k) * yscale,
             (g->xoff2 - g->xoff) * look.k * xscale, (g->yoff2 - g->yoff) * look.k * yscale);
      }
      // The step comes from the base font, so letter positions keep to the measured layout
      // whatever size the glyphs were rasterised at.
      pen += adv->xadvance * base.k;
    }
  }
}

// ---------------------------------------------------------------- shapes

void Draw::rectangle(double x1, double y1, double x2, double y2, bool outline) {
  rectangle_color(x1, y1, x2, y2, color_, color_, color_, color_, outline);
}

// Corner colours are interpolated by the renderer between vertices, so both the outline and the
// filled form are built from triangles instead of a plain fill.
void Draw::rectangle_color(double x1, double y1, double x2, double y2, Color c1, Color c2, Color c3, Color c4,
                           bool outline) {
  const detail::Xform X = r_.xform();
  const float a = float(X.px(x1)), b = float(X.py(y1)), c = float(X.px(x2)), d = float(X.py(y2));
  if (outline) {
    // Sorted so that each band keeps a positive thickness when the corners are given in reverse.
    const float l = std::min(a, c), r = std::max(a, c), t = std::min(b, d), bo = std::max(b, d);
    // Four one-pixel bands, so corner colours blend along each side.
    const Rgba8 k1 = rgba(c1, alpha_), k2 = rgba(c2, alpha_), k3 = rgba(c3, alpha_),
                    k4 = rgba(c4, alpha_);
    std::vector<Vertex> v;
    auto quad = [&](float x0, float y0, float x1, float y1, Rgba8 tl, Rgba8 tr, Rgba8 br, Rgba8 bl) {
      v.insert(v.end(), {vtx(x0, y0, tl), vtx(x1, y0, tr), vtx(x1, y1, br), vtx(x0, y0, tl), vtx(x1, y1, br), vtx(x0, y1, bl)});
    };
    // The far edges get one more target pixel, so the outline includes the row and column of x2
    // and y2: from 10 to 20 it covers 10 up to 21.
    quad(l, t, r + 1, t + 1, k1, k2, k2, k1);
    quad(r, t, r + 1, bo + 1, k2, k2, k3, k3);
    quad(l, bo, r + 1, bo + 1, k4, k3, k3, k4);
    quad(l, t, l + 1, bo + 1, k1, k1, k4, k4);
    r_.geometry(kNoTexture, v, blend_);
    return;
  }
  const Rgba8 k1 = rgba(c1, alpha_), k2 = rgba(c2, alpha_), k3 = rgba(c3, alpha_),
                  k4 = rgba(c4, alpha_);
  // x2/y2 are inclusive, as a one-unit rectangle still covers a pixel. Four triangles meet at
  // the centre (in the mean colour), so a four-colour gradient has no diagonal seam.
  const float r = c + float(X.sx), bo = d + float(X.sy);
  // Adding 2 before dividing by 4 rounds to the nearest value: a sum of 10 gives 3, not 2. The
  // sums are ints, so four channels of 255 do not overflow, and the result fits a byte.
  const Rgba8 km{std::uint8_t((k1.r + k2.r + k3.r + k4.r + 2) / 4), std::uint8_t((k1.g + k2.g + k3.g + k4.g + 2) / 4),
                     std::uint8_t((k1.b + k2.b + k3.b + k4.b + 2) / 4), std::uint8_t((k1.a + k2.a + k3.a + k4.a + 2) / 4)};
  const Vertex m = vtx((a + r) / 2, (b + bo) / 2, km);
  // With a single colour there is no gradient to keep even, so two triangles do instead of four.
  if (c1 == c2 && c2 == c3 && c3 == c4) {
    r_.geometry(kNoTexture, {vtx(a, b, k1), vtx(r, b, k2), vtx(r, bo, k3), vtx(a, b, k1), vtx(r, bo, k3), vtx(a, bo, k4)},
                blend_);
    return;
  }
  r_.geometry(kNoTexture,
              {m, vtx(a, b, k1), vtx(r, b, k2), m, vtx(r, b, k2), vtx(r, bo, k3), m, vtx(r, bo, k3), vtx(a, bo, k4), m,
               vtx(a, bo, k4), vtx(a, b, k1)},
              blend_);
}

namespace {
// Points of an ellipse in target pixels, counter-clockwise on screen from angle 0.
std::vector<PointF> ring(const detail::Xform& X, double cx, double cy, double rx, double ry, int segments) {
  std::vector<PointF> pts;
  pts.reserve(segments + 1);
  // Runs one step past the last segment to repeat the starting point: 24 segments give 25 points,
  // so fan and the line strip close without wrapping round.
  for (int i = 0; i <= segments; ++i) {
    const double t = 2 * kPi * i / segments;
    // Sine is subtracted because y grows downwards. The conversion comes after the circle is
    // worked out, so a view with unequal scales turns it into an ellipse.
    pts.push_back(PointF{float(X.px(cx + rx * std::cos(t))), float(X.py(cy - ry * std::sin(t)))});
  }
  return pts;
}
// Triangles from a centre to each edge of an outline, the rim in one colour.
std::vector<Vertex> fan(const Vertex& centre, const std::vector<PointF>& pts, Rgba8 rim) {
  std::vector<Vertex> v;
  v.reserve(pts.size() * 3);
  // Written as i + 1 < size so that an empty list does not underflow. 25 points make 24 triangles,
  // or 72 vertices.
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    v.push_back(centre);
    v.push_back(vtx(pts[i].x, pts[i].y, rim));
    v.push_back(vtx(pts[i + 1].x, pts[i + 1].y, rim));
  }
  return v;
}
}  // namespace

void Draw::circle(double x, double y, double r, bool outline) { circle_color(x, y, r, color_, color_, outline); }

void Draw::circle_color(double x, double y, double r, Color c1, Color c2, bool outline) {
  const detail::Xform X = r_.xform();
  const auto pts = ring(X, x, y, r, r, circle_precision_);
  // An outline has only a rim, so c1 plays no part in it.
  if (outline) {
    r_.lines(pts, true, c2, alpha_, blend_);
    return;
  }
  const Rgba8 kc = rgba(c1, alpha_), kr = rgba(c2, alpha_);
  const Vertex centre = vtx(float(X.px(x)), float(X.py(y)), kc);
  r_.geometry(kNoTexture, fan(centre, pts, kr), blend_);
}

void Draw::roundrect(double x1, double y1, double x2, double y2, double r, bool outline) {
  const double l = std::min(x1, x2), t = std::min(y1, y2), rr = std::max(x1, x2), b = std::max(y1, y2);
  // Limits the radius to half the shorter side, or the corner arcs would overlap: a 100 x 40 box
  // asked for 30 gets 20. The sides were sorted above, which keeps the upper bound from being
  // negative.
  r = std::clamp(r, 0.0, std::min(rr - l, b - t) / 2);
  const detail::Xform X = r_.xform();
  // A quarter of the circle's segments for each corner: 24 gives 6. The lower limit of 2 keeps
  // corners from becoming a single slanted cut at low precision.
  const int per = std::max(2, circle_precision_ / 4);
  std::vector<PointF> pts;
  // Arc centres in the order top right, top left, bottom left, bottom right, matching the
  // quadrants that the angle sweeps counter-clockwise. Changing the order would make the outline
  // cross itself.
  const double cx[4] = {rr - r, l + r, l + r, rr - r}, cy[4] = {t + r, t + r, b - r, b - r};
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i <= per; ++i) {
      // The cast avoids integer division: k = 1, i = 3 and per = 6 give 1.5 quarter turns, 135
      // degrees. The straight sides come from joining one arc's end to the next arc's start.
      const double ang = kPi / 2 * (k + double(i) / per);
      pts.push_back(PointF{float(X.px(cx[k] + r * std::cos(ang))), float(X.py(cy[k] - r * std::sin(ang)))});
    }
  pts.push_back(pts.front());
  if (outline) {
    r_.lines(pts, true, color_, alpha_, blend_);
    return;
  }
  const Rgba8 k = rgba(color_, alpha_);
  // The shape is convex, so triangles from its middle to each edge fill it without overlap.
  const Vertex centre = vtx(float(X.px((l + rr) / 2)), float(X.py((t + b) / 2)), k);
  r_.geometry(kNoTexture, fan(centre, pts, k), blend_);
}

void Draw::line_width(double x1, double y1, double x2, double y2, double w) {
  const double len = std::hypot(x2 - x1, y2 - y1);
  // A line without length has no direction, and the next step divides by len.
  if (len == 0) return;
  // The unit normal times half the width: from (0, 0) to (10, 0) with w = 4 the offset is 2 in y,
  // so the band runs from -2 to 2. It is in layer units, so the thickness scales with the view.
  const double nx = -(y2 - y1) / len * w / 2, ny = (x2 - x1) / len * w / 2;
  const detail::Xform X = r_.xform();
  const Rgba8 k = rgba(color_, alpha_);
  auto p = [&](double x, double y) { return vtx(float(X.px(x)), float(X.py(y)), k); };
  r_.geometry(kNoTexture,
              {p(x1 + nx, y1 + ny), p(x2 + nx, y2 + ny), p(x2 - nx, y2 - ny), p(x1 + nx, y1 + ny), p(x2 - nx, y2 - ny),
               p(x1 - nx, y1 - ny)},
              blend_);
}

void Draw::triangle(double x1, double y1, double x2, double y2, double x3, double y3, bool outline) {
  const detail::Xform X = r_.xform();
  if (outline) {
    const PointF a{float(X.px(x1)), float(X.py(y1))}, b{float(X.px(x2)), float(X.py(y2))},
        c{float(X.px(x3)), float(X.py(y3))};
    // The first corner is repeated to close the strip.
    r_.lines({a, b, c, a}, true, color_, alpha_, blend_);
    return;
  }
  const Rgba8 k = rgba(color_, alpha_);
  r_.geometry(kNoTexture,
              {vtx(float(X.px(x1)), float(X.py(y1)), k), vtx(float(X.px(x2)), float(X.py(y2)), k),
               vtx(float(X.px(x3)), float(X.py(y3)), k)},
              blend_);
}

void Draw::clear(Color c, double alpha) { r_.clear(c, alpha); }

// ---------------------------------------------------------------- primitives

void Draw::primitive_begin(Primitive kind) {
  prim_kind_ = kind;
  prim_sprite_ = kNoSprite;
  // Vertices are discarded here and not in primitive_end, so anything added outside a begin and
  // end pair is dropped at the next begin.
  prim_.clear();
  prim_open_ = true;
}

// Colour and alpha are taken at the time of the call, so changing the state between vertices makes
// a gradient.
void Draw::vertex(double x, double y) { prim_.push_back({x, y, 0, 0, color_, alpha_}); }
void Draw::vertex_color(double x, double y, Color c, double alpha) { prim_.push_back({x, y, 0, 0, c, alpha}); }

void Draw::primitive_end() {
  // An end without a begin, or a second end, draws nothing.
  if (!prim_open_) return;
  prim_open_ = false;
  // The transform is read at the end, so the layer and target in force now place all the vertices,
  // not those in force when each was added.
  const detail::Xform X = r_.xform();
  TextureId tex = kNoTexture;
  if (prim_sprite_ != kNoSprite) {
    const SpriteData* sd = r_.sprites->impl_->get(prim_sprite_);
    if (!sd || sd->tex.empty()) return;
    const int n = static_cast<int>(sd->tex.size());
    tex = sd->tex[((static_cast<int>(std::floor(prim_frame_)) % n) + n) % n];
  }
  auto at = [&](std::size_t i) {
    const PrimVertex& p = prim_[i];
    return vtx(float(X.px(p.x)), float(X.py(p.y)), rgba(p.c, p.a), float(p.u), float(p.v));
  };
  const std::size_t n = prim_.size();
  switch (prim_kind_) {
    case Primitive::point_list:
    case Primitive::line_list:
    case Primitive::line_strip: {
      // Lines and points take one colour: the first vertex's.
      if (n == 0) return;
      std::vector<PointF> pts;
      for (const auto& p : prim_) pts.push_back(PointF{float(X.px(p.x)), float(X.py(p.y))});
      // The flag passed to lines tells a strip, where each point joins the next, from a list of
      // separate pairs.
      if (prim_kind_ == Primitive::point_list)
        r_.points(pts, prim_[0].c, prim_[0].a, blend_);
      else
        r_.lines(pts, prim_kind_ == Primitive::line_strip, prim_[0].c, prim_[0].a, blend_);
      return;
    }
    case Primitive::triangle_list: {
      std::vector<Vertex> v;
      // An incomplete last triangle is left out: 7 vertices draw two triangles and the seventh is
      // ignored.
      for (std::size_t i = 0; i + 2 < n; i += 3) {
        v.push_back(at(i));
        v.push_back(at(i + 1));
        v.push_back(at(i + 2));
      }
      r_.geometry(tex, v, blend_);
      return;
    }
    case Primitive::triangle_strip: {
      std::vector<Vertex> v;
      // Each vertex from the third on forms a triangle with the two before it, so 5 vertices give
      // 3. Fewer than three give an empty list.
      for (std::size_t i = 2; i < n; ++i) {
        v.push_back(at(i - 2));
        v.push_back(at(i - 1));
        v.push_back(at(i));
      }
      r_.geometry(tex, v, blend_);
      return;
    }
    case Primitive::triangle_fan: {
      std::vector<Vertex> v;
      // Each triangle shares vertex 0: 0 1 2, then 0 2 3, and so on.
      for (std::size_t i = 2; i < n; ++i) {
        v.push_back(at(0));
        v.push_back(at(i - 1));
        v.push_back(at(i));
      }
      r_.geometry(tex, v, blend_);
      return;
    }
  }
}

// ---------------------------------------------------------------- surfaces

SurfaceId Draw::surface_create(int w, int h) { return r_.surface_create(w, h); }
bool Draw::surface_exists(SurfaceId s) const { return r_.surface_exists(s); }
void Draw::surface_free(SurfaceId s) { r_.surface_free(s); }
int Draw::surface_width(SurfaceId s) const { return r_.surface_w(s); }
int Draw::surface_height(SurfaceId s) const { return r_.surface_h(s); }
// Pushes onto the earlier target instead of replacing it, so each target set needs its own
// surface_reset_target.
bool Draw::surface_set_target(SurfaceId s) { return r_.push_target(s); }
void Draw::surface_reset_target() { r_.pop_target(); }
void Draw::surface_draw(SurfaceId s, double x, double y) { surface_draw_ext(s, x, y, 1, 1, 0, kWhite, alpha_); }

// Works as sprite_ext does with the origin at the top left corner, but leaves no entry in the
// frame's sprite record.
void Draw::surface_draw_ext(SurfaceId s, double x, double y, double xscale, double yscale, double angle, Color blend,
                            double alpha) {
  const TextureId tex = r_.surface_texture(s);
  if (tex == kNoTexture || xscale == 0 || yscale == 0) return;
  if (tex == r_.current_target()) return;  // a surface cannot be drawn onto itself
  const int w = r_.surface_w(s), h = r_.surface_h(s);
  const detail::Xform X = r_.xform();
  const double ax = std::abs(xscale) * X.sx, ay = std::abs(yscale) * X.sy;
  // When mirrored, the origin corner lies at dst's far edge: a 64 wide surface at xscale -2 in an
  // unscaled view has ox = 128 and extends to the left of x.
  const double ox = xscale < 0 ? w * ax : 0, oy = yscale < 0 ? h * ay : 0;
  const RectF dst{float(X.px(x) - ox), float(X.py(y) - oy), float(w * ax), float(h * ay)};
  const int flip = (xscale < 0 ? kFlipHorizontal : 0) | (yscale < 0 ? kFlipVertical : 0);
  r_.copy(tex, RectI{0, 0, w, h}, dst, -angle, PointF{float(ox), float(oy)}, flip,
          blend, alpha, blend_);
}

void Draw::surface_draw_stretched(SurfaceId s, double x, double y, double w, double h) {
  const TextureId tex = r_.surface_texture(s);
  if (tex == kNoTexture || tex == r_.current_target()) return;
  const detail::Xform X = r_.xform();
  const double x1 = X.px(x), y1 = X.py(y), x2 = X.px(x + w), y2 = X.py(y + h);
  // A negative size covers the area to the left of or above (x, y) without mirroring the picture.
  const RectF dst{float(std::min(x1, x2)), float(std::min(y1, y2)), float(std::abs(x2 - x1)), float(std::abs(y2 - y1))};
  r_.copy(tex, RectI{0, 0, r_.surface_w(s), r_.surface_h(s)}, dst, 0, PointF{0, 0}, kFlipNone, kWhite, alpha_,
          blend_);
}

PixelFrame Draw::surface_pixels(SurfaceId s) const {
  return r_.read_texture(r_.surface_texture(s), r_.surface_w(s), r_.surface_h(s));
}

}  // namespace dd
