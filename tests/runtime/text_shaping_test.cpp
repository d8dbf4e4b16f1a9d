// Text the bundled faces lack (CJK, emoji, combining accents) is shaped and drawn from the
// fallback fonts, neither replaced by '?' nor left as the bundled face's missing-glyph boxes.
#include <gtest/gtest.h>

#include <string>

#include "runtime/game.h"
#include "tests/support/headless_game.h"

namespace dd {
namespace {

struct Painted {
  PixelFrame pixels;
  int ink = 0;  ///< pixels with any coverage
  double width = 0;
};

// Draws one text in white on a cleared 240 x 64 screen and returns what it covered.
Painted paint(Game& game, const std::string& text) {
  struct Writer : Instance {
    std::string text;
    double width = 0;
    void on_draw() override {
      Draw& d = game().draw();
      d.set_font(game().fonts().find("t"));
      d.set_color(kWhite);
      d.set_halign(HAlign::left);
      d.set_valign(VAlign::top);
      d.text(4, 4, text);
      width = d.text_width(text);
    }
  };
  game.destroy_all<Writer>();
  auto* w = game.create<Writer>(0, 0);
  w->text = text;
  game.tick();
  Painted out;
  out.pixels = game.screen_pixels();
  out.width = w->width;
  for (std::uint32_t p : out.pixels.rgba)
    if (((p >> 24) & 0xFF) > 40) ++out.ink;
  return out;
}

TEST(TextShaping, NamesInScriptsTheBundledFacesLackDrawGlyphsNotQuestionMarks) {
  Game game(test::headless_options(240, 64));
  game.add_room({.name = "Room_t", .width = 240, .height = 64, .background = kBlack, .setup = {}});
  game.start("Room_t");
  game.fonts().add("t", 28, FontFace::bold);
  // No face of the chain has this character: it is drawn as the bundled face's missing-glyph
  // box, which is what a fallback that does not reach its font would show instead of a name.
  const std::string box = "\U0010FFFD";
  struct Case {
    const char* name;
    std::string text, question_marks, boxes;
  };
  const Case cases[] = {
      {"Chinese", "\u738b\u5c0f\u660e", "???", box + box + box},
      {"Japanese", "\u3055\u304f\u3089", "???", box + box + box},
      {"Korean", "\ubbfc\uc900", "??", box + box},
      {"emoji", "\U0001F600\U0001F3B2", "??", box + box},
      {"combining accent", "Jose\u0301", "Jos??", "Jose" + box},
  };
  const Painted marks_only = paint(game, "??");
  ASSERT_GT(marks_only.ink, 0);
  const Painted boxes_only = paint(game, box + box);
  ASSERT_GT(boxes_only.ink, 0) << "the missing-glyph box is drawn";
  ASSERT_NE(boxes_only.pixels.rgba, marks_only.pixels.rgba) << "the box is not a question mark";
  for (const Case& c : cases) {
    const Painted drawn = paint(game, c.text);
    const Painted marks = paint(game, c.question_marks);
    const Painted boxes = paint(game, c.boxes);
    EXPECT_GT(drawn.ink, 20) << c.name << ": nothing drawn";
    EXPECT_NE(drawn.pixels.rgba, marks.pixels.rgba) << c.name << ": drawn as question marks";
    EXPECT_NE(drawn.pixels.rgba, boxes.pixels.rgba) << c.name << ": drawn as missing-glyph boxes";
    EXPECT_GT(drawn.width, 0) << c.name;
  }
  // A combining accent sits on its letter: "Jose" + U+0301 is as wide as "Jose", not wider.
  EXPECT_NEAR(paint(game, "Jose\u0301").width, paint(game, "Jose").width, 1.0);
  // Text the bundled face has is drawn as before, with its baked glyphs.
  EXPECT_GT(paint(game, "Anonymous").ink, 0);
}

TEST(TextShaping, AnEmojiSequenceIsDrawnAsOneGlyph) {
  Game game(test::headless_options(240, 64));
  game.add_room({.name = "Room_t", .width = 240, .height = 64, .background = kBlack, .setup = {}});
  game.start("Room_t");
  game.fonts().add("t", 28, FontFace::bold);
  struct Case {
    const char* name;
    std::string sequence, base;
  };
  const Case cases[] = {
      {"skin tone", "\U0001F44D\U0001F3FD", "\U0001F44D"},
      {"joined family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468"},
      {"flag", "\U0001F1EB\U0001F1F7", "\U0001F1EB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Painted base = paint(game, c.base);
    const Painted sequence = paint(game, "x" + c.sequence + "x");
    const Painted framed = paint(game, "x" + c.base + "x");
    ASSERT_GT(base.ink, 20);
    // No second glyph (a colour swatch, a box): the sequence takes the room of one picture.
    EXPECT_NEAR(sequence.width, framed.width, 1.0);
    EXPECT_EQ(sequence.pixels.rgba, framed.pixels.rgba);
  }
}

}  // namespace
}  // namespace dd
