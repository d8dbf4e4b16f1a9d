// Drawing (record and pixels), text layout, surfaces and blends, particles, keyboard input,
// pictures loaded from an address, screen capture.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>

#include "runtime/game.h"
#include "runtime/host.h"
#include "runtime/net/http.h"
#include "runtime/renderer.h"
#include "tests/support/headless_game.h"
#include "tests/support/losing_host.h"

namespace dd {
namespace {

// Channels of a 0xRRGGBBAA pixel.
int R(std::uint32_t p) { return (p >> 24) & 0xFF; }
int G(std::uint32_t p) { return (p >> 16) & 0xFF; }
int B(std::uint32_t p) { return (p >> 8) & 0xFF; }
int A(std::uint32_t p) { return p & 0xFF; }
// Pixels lie row by row: in a 64 wide frame (1, 62) is element 62 * 64 + 1 = 3969. Nothing checks
// the range, so x and y must lie inside the frame.
std::uint32_t at(const PixelFrame& f, int x, int y) { return f.rgba[std::size_t(y) * f.width + x]; }

// Draws with a function given by the test, in the world and/or GUI layer.
struct Painter : Instance {
  // An empty function draws nothing in its layer, so setting it to nullptr switches that layer
  // off.
  std::function<void(Draw&)> world, gui;
  void on_draw() override {
    if (world) world(game().draw());
  }
  void on_draw_gui() override {
    if (gui) gui(game().draw());
  }
};

// Gives each test a 64 x 64 window on a black room of the same size, so room units and pixels
// coincide until the camera is moved.
class Drawing : public ::testing::Test {
 protected:
  Game game{test::headless_options(64, 64)};
  Painter* painter = nullptr;
  void SetUp() override {
    game.add_room({.name = "Room_t", .width = 64, .height = 64, .background = kBlack, .setup = {}});
    game.start("Room_t");
    painter = game.create<Painter>(0, 0);
  }
  // Runs one frame, which calls the painter's functions, and then reads the window; the functions
  // must be set before this call.
  PixelFrame frame() {
    game.tick();
    return game.screen_pixels();
  }
};

TEST_F(Drawing, EachFrameRecordsTextsAndSpritesWithTheirState) {
  PixelFrame f{8, 8, std::vector<std::uint32_t>(64, 0xFFFFFFFFu)};
  const SpriteId s = game.sprites().add_pixels("Sprite_dot", {f}, 4, 4);
  const FontId font = game.fonts().add("Font_texts_20", 20);
  painter->world = [&](Draw& d) {
    d.set_font(font);
    d.set_color(Color::hex(0xB81F61));
    d.set_alpha(0.5);
    d.set_halign(HAlign::center);
    d.text(10, 20, "Your turn");
    // Opacity changes after the text was drawn; the record must still hold the 0.5 that was
    // current at the call.
    d.set_alpha(1);
    d.sprite(s, 0, 30, 40);
  };
  painter->gui = [&](Draw& d) { d.text_color(1, 2, "Updating", kYellow, 1); };
  game.tick();
  const DrawnFrame& drawn = game.drawn();
  ASSERT_EQ(drawn.texts.size(), 2u) << drawn.all_text();
  const DrawnText* t = drawn.find_text("turn");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->text, "Your turn");
  EXPECT_EQ(t->x, 10);
  EXPECT_EQ(t->y, 20);
  EXPECT_EQ(t->font_name, "Font_texts_20");
  EXPECT_EQ(t->color, Color::hex(0xB81F61));
  EXPECT_EQ(t->alpha, 0.5);
  EXPECT_EQ(t->halign, HAlign::center);
  EXPECT_EQ(t->layer, Layer::world);
  const DrawnText* u = drawn.find_text("Updating");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->layer, Layer::gui);
  EXPECT_EQ(u->color, kYellow);
  EXPECT_EQ(drawn.sprite_count("Sprite_dot"), 1);
  EXPECT_EQ(drawn.sprites[0].x, 30);
  // The next frame starts a fresh record.
  painter->world = nullptr;
  painter->gui = nullptr;
  game.tick();
  EXPECT_TRUE(game.drawn().texts.empty());
}

TEST_F(Drawing, RectangleCornerColoursReachThePixels) {
  painter->world = [](Draw& d) { d.rectangle_color(0, 0, 63, 63, kRed, kLime, kBlue, kWhite, false); };
  const PixelFrame p = frame();
  ASSERT_EQ(p.width, 64);
  // The four colours go clockwise from the top left: red, lime, blue, white. Samples are taken one
  // pixel in from the corners, where a little of the neighbours' colour is mixed in, hence limits
  // and not exact values.
  const std::uint32_t tl = at(p, 1, 1), tr = at(p, 62, 1), br = at(p, 62, 62), bl = at(p, 1, 62);
  EXPECT_GT(R(tl), 200);
  EXPECT_LT(G(tl), 40);
  EXPECT_GT(G(tr), 200);
  EXPECT_LT(R(tr), 40);
  EXPECT_GT(B(br), 200);
  EXPECT_LT(R(br), 40);
  EXPECT_GT(R(bl), 200);
  EXPECT_GT(G(bl), 200);
  EXPECT_GT(B(bl), 200);
  // The middle is a mix of all four.
  const std::uint32_t mid = at(p, 32, 32);
  // An even mix has two of four corners at 255 in a channel, about 127. Blending just red and blue
  // along the diagonal would leave green near 0.
  EXPECT_GT(R(mid), 60);
  EXPECT_GT(G(mid), 60);
  EXPECT_GT(B(mid), 60);
}

TEST_F(Drawing, CirclesFillOrOutlineWithTheCurrentColour) {
  painter->world = [](Draw& d) {
    d.set_color(kRed);
    d.circle(16, 16, 10, false);
    d.set_color(kLime);
    d.circle(48, 48, 10, true);
  };
  const PixelFrame p = frame();
  EXPECT_GT(R(at(p, 16, 16)), 200) << "filled centre";
  EXPECT_LT(R(at(p, 16, 30)), 20) << "outside the disc";
  EXPECT_LT(G(at(p, 48, 48)), 20) << "an outline leaves the centre empty";
  int rim = 0;
  // The left rim is at 48 - 10 = 38; columns 36 to 40 allow for the outline falling between
  // pixels.
  for (int x = 36; x <= 40; ++x) rim += G(at(p, x, 48)) > 150;
  EXPECT_GE(rim, 1) << "the outline crosses the row through the centre near radius 10";
}

TEST_F(Drawing, CameraMapsRoomUnitsToWindowPixels) {
  game.set_camera(32, 32, 32, 32);  // the room's bottom-right quarter fills the window
  painter->world = [](Draw& d) {
    d.set_color(kRed);
    d.rectangle(40, 40, 47, 47, false);
  };
  // A 32 unit view on 64 pixels doubles sizes: the square from 40 to 47 begins at (40 - 32) * 2 =
  // 16, and window (40, 40) is room 52, past its end.
  const PixelFrame p = frame();
  EXPECT_GT(R(at(p, 20, 20)), 200) << "room (42,42) lands at window (20,20)";
  EXPECT_LT(R(at(p, 40, 40)), 20);
}

TEST_F(Drawing, AdditiveBlendAddsAndNormalBlendCovers) {
  painter->world = [](Draw& d) {
    d.set_color(kRed);
    d.rectangle(0, 0, 63, 31, false);
    d.rectangle(0, 32, 63, 63, false);
    // Top half: lime added to red keeps red at 255 and brings green to 255.
    d.set_blend(BlendMode::add);
    d.set_color(kLime);
    d.rectangle(0, 0, 63, 31, false);
    d.set_blend(BlendMode::normal);
    // Bottom half: at half opacity red and green each come to about 128.
    d.set_alpha(0.5);
    d.rectangle(0, 32, 63, 63, false);
    d.set_alpha(1);
  };
  const PixelFrame p = frame();
  EXPECT_GT(R(at(p, 10, 10)), 240);
  EXPECT_GT(G(at(p, 10, 10)), 240);
  EXPECT_NEAR(R(at(p, 10, 50)), 128, 8);
  EXPECT_NEAR(G(at(p, 10, 50)), 128, 8);
}

// Cuts a photo to a disc in four steps: a fully transparent surface, an opaque disc on it, the
// photo drawn where the disc left alpha, and a picture taken from the result.
TEST_F(Drawing, PhotoCutToADiscKeepsOnlyTheDisc) {
  PixelFrame red{16, 16, std::vector<std::uint32_t>(256, 0xFF0000FFu)};
  const SpriteId photo = game.sprites().add_pixels("Sprite_photo", {red}, 0, 0);
  Draw& d = game.draw();
  const SurfaceId s = d.surface_create(40, 40);
  ASSERT_TRUE(d.surface_exists(s));
  ASSERT_TRUE(d.surface_set_target(s));
  // Alpha 0 outside the disc is what the mask works with; an opaque clear would let the photo's
  // corners through.
  d.clear(kBlack, 0);
  d.set_circle_precision(128);
  d.set_color(kBlack);
  d.circle(20, 20, 20, false);
  d.set_blend(BlendMode::mask_by_dest_alpha);
  d.sprite_stretched(photo, 0, 0, 0, 40, 40);
  d.set_blend(BlendMode::normal);
  d.surface_reset_target();
  // The picture must be taken before the surface is freed; its pixels are read afterwards, so it
  // holds its own copy.
  const SpriteId cut = game.sprites().add_from_surface(s, 0, 0, 40, 40, 20, 20);
  d.surface_free(s);
  EXPECT_FALSE(d.surface_exists(s));
  ASSERT_TRUE(game.sprites().exists(cut));
  EXPECT_FALSE(game.sprites().is_builtin(cut));
  const PixelFrame p = game.sprites().pixels(cut, 0);
  // (1, 1) lies about 27 from the centre at (20, 20), beyond the radius of 20, while (20, 2) lies
  // 18 away and is inside.
  EXPECT_EQ(A(at(p, 1, 1)), 0) << "corner outside the disc is transparent";
  EXPECT_EQ(A(at(p, 38, 38)), 0);
  EXPECT_EQ(A(at(p, 20, 20)), 255) << "centre is opaque";
  EXPECT_GT(R(at(p, 20, 20)), 240) << "and holds the photo, not the black disc";
  EXPECT_GT(R(at(p, 20, 2)), 200) << "the disc reaches its edge";
}

TEST_F(Drawing, ReplaceCopiesThePictureAlphaIncludedWhereNormalBlends) {
  // a picture half see-through blue, over a surface painted opaque red
  PixelFrame blue{8, 8, std::vector<std::uint32_t>(64, 0x0000FF80u)};
  const SpriteId s = game.sprites().add_pixels("Sprite_glass", {blue}, 0, 0);
  Draw& d = game.draw();
  const SurfaceId surface = d.surface_create(16, 8);
  ASSERT_TRUE(d.surface_set_target(surface));
  // The left half gets the normal blend and the right half the replacing one on the same opaque
  // red, so one read shows both.
  d.clear(kRed, 1);
  d.sprite(s, 0, 0, 0);
  d.set_blend(BlendMode::replace);
  d.sprite(s, 0, 8, 0);
  d.set_blend(BlendMode::normal);
  d.surface_reset_target();
  const PixelFrame p = d.surface_pixels(surface);
  d.surface_free(surface);
  // With alpha 0x80, about half, blue and red both come to about 127, and the surface stays
  // opaque.
  EXPECT_GT(R(at(p, 4, 4)), 100) << "normal: the red shows through";
  EXPECT_GT(B(at(p, 4, 4)), 100);
  EXPECT_GT(A(at(p, 4, 4)), 250);
  EXPECT_EQ(R(at(p, 12, 4)), 0) << "replace: nothing of the red is left";
  EXPECT_EQ(B(at(p, 12, 4)), 255);
  EXPECT_NEAR(A(at(p, 12, 4)), 0x80, 1);
}

TEST_F(Drawing, TextMeasuresLinesWrapsAndAligns) {
  Draw& d = game.draw();
  d.set_font(game.fonts().add("Font_t", 20));
  const double one = d.text_height("Ag");
  EXPECT_NEAR(one, 20 * 1.164, 1.0) << "a line is about 1.16 x the font size";
  EXPECT_NEAR(d.text_height("a\nb\nc"), 3 * one, 1e-9);
  EXPECT_GT(d.text_width("abcd"), d.text_width("ab"));
  EXPECT_EQ(d.text_width(""), 0);
  const std::string words = "one two three four five six";
  const double w = d.text_width(words);
  // At half the full width at least one break is needed, so the height passes one line.
  EXPECT_GT(d.text_ext_height(words, -1, w / 2), one) << "wraps to more than one line";
  EXPECT_LE(d.text_ext_width(words, -1, w / 2), w / 2 + 1e-9);
  // Two lines at 40 give 80, whatever the font's own height.
  EXPECT_NEAR(d.text_ext_height("a\nb", 40, -1), 80, 1e-9) << "a given line distance";
  // A word longer than the width stays whole.
  EXPECT_NEAR(d.text_ext_width("unbreakable", -1, 5), d.text_width("unbreakable"), 1e-9);
  // Centred text straddles its x; right-aligned text ends there.
  painter->world = [](Draw& dd) {
    dd.set_font(dd.font());
    dd.set_color(kWhite);
    dd.set_halign(HAlign::right);
    dd.text(32, 20, "MM");
    dd.set_halign(HAlign::left);
  };
  const PixelFrame p = frame();
  // Counts bright pixels on both sides of x = 32, where the text should end; x > 33 leaves a pixel
  // or two for soft edges. left_of must be well above zero, or a frame without text would pass.
  int right_of = 0, left_of = 0;
  for (int y = 18; y < 44; ++y)
    for (int x = 0; x < 64; ++x)
      if (G(at(p, x, y)) > 128) (x > 33 ? right_of : left_of)++;
  EXPECT_EQ(right_of, 0);
  EXPECT_GT(left_of, 20);
}

TEST_F(Drawing, TrianglePrimitivesTakeVertexColours) {
  painter->world = [](Draw& d) {
    // A strip reuses the last two points: the first three make one triangle and points two to four
    // the other, so the order goes left, right, left, right and covers the square.
    d.primitive_begin(Primitive::triangle_strip);
    d.vertex_color(0, 0, kRed, 1);
    d.vertex_color(64, 0, kRed, 1);
    d.vertex_color(0, 64, kBlue, 1);
    d.vertex_color(64, 64, kBlue, 1);
    d.primitive_end();
  };
  const PixelFrame p = frame();
  EXPECT_GT(R(at(p, 32, 2)), 200);
  EXPECT_GT(B(at(p, 32, 61)), 200);
}

TEST_F(Drawing, WindowSizeChangesThePictureAndIsReportedForOneFrame) {
  // The flag is looked at after the first frame with the new size and again one frame later, when
  // it must be down.
  game.set_window_size(100, 50);
  game.tick();
  EXPECT_TRUE(game.window_resized());
  EXPECT_EQ(game.window_width(), 100);
  const PixelFrame p = game.screen_pixels();
  EXPECT_EQ(p.width, 100);
  EXPECT_EQ(p.height, 50);
  game.tick();
  EXPECT_FALSE(game.window_resized());
}

struct PoseCase {
  double xscale, yscale, angle;
};
// Names the case in test listings (the default prints the raw bytes).
void PrintTo(const PoseCase& c, std::ostream* os) {
  *os << "scale " << c.xscale << " x " << c.yscale << ", angle " << c.angle;
}

class SpritePoses : public Drawing, public ::testing::WithParamInterface<PoseCase> {};

// What is drawn and what is pressed must agree: the drawn pixels of a scaled, rotated sprite
// lie where its mask says, up to the edges.
TEST_P(SpritePoses, DrawnPixelsMatchTheMask) {
  const PoseCase& c = GetParam();
  PixelFrame bar{20, 6, std::vector<std::uint32_t>(120, 0xFFFFFFFFu)};
  // Origin near the left end, so a wrong rotation direction or pivot moves the picture away.
  const SpriteId s = game.sprites().add_pixels("Sprite_pose", {bar}, 3, 3);
  painter->sprite_index = s;
  painter->x = 32;
  painter->y = 32;
  painter->image_xscale = c.xscale;
  painter->image_yscale = c.yscale;
  painter->image_angle = c.angle;
  painter->world = [this](Draw&) { painter->draw_self(); };
  const PixelFrame p = frame();
  int lit = 0, agree = 0, total = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool drawn = R(at(p, x, y)) > 128;
      // Half a pixel is added because the mask is asked at the pixel's centre, not its corner.
      const bool mask = painter->point_in_mask(x + 0.5, y + 0.5);
      lit += drawn;
      agree += drawn == mask;
      ++total;
    }
  // An empty picture and an empty mask would agree everywhere, so some pixels have to be lit. At
  // scale 1 the bar has 20 * 6 = 120.
  EXPECT_GT(lit, 40);
  // At least 4056 of the 4096 pixels must agree; the 40 spare ones allow for edge pixels that
  // drawing and mask decide differently.
  EXPECT_GE(agree, total - 40) << "pixels and mask disagree in " << (total - agree) << " places";
}

INSTANTIATE_TEST_SUITE_P(Cases, SpritePoses,
                         ::testing::Values(PoseCase{1, 1, 0}, PoseCase{1, 1, 90}, PoseCase{1, 1, 30},
                                           PoseCase{1.5, 2, 135}, PoseCase{-1, 1, 0}, PoseCase{1, -1.5, 60},
                                           PoseCase{2, 1, 270}),
                         [](const ::testing::TestParamInfo<PoseCase>& info) {
                           // GoogleTest names take letters, digits and underscores, so the index
                           // is used: a value such as 1.5 or -1 would not fit.
                           return "pose" + std::to_string(info.index);
                         });

TEST(Surfaces, LostWithTheDeviceStopExistingAndCanBeMadeAgain) {
  auto host = std::make_unique<test::LosingHost>(32, 32);
  // The game takes ownership of the host; the raw pointer is kept to raise the loss later and may
  // be used while the game lives.
  test::LosingHost* h = host.get();
  Game game(test::headless_options(32, 32), std::move(host));
  Draw& d = game.draw();
  const SurfaceId s = d.surface_create(8, 8);
  ASSERT_TRUE(d.surface_exists(s));
  game.tick();
  EXPECT_TRUE(d.surface_exists(s));
  h->lose = true;
  game.tick();
  EXPECT_FALSE(d.surface_exists(s));
  d.surface_draw(s, 0, 0);  // drawing a lost surface draws nothing
  EXPECT_FALSE(d.surface_set_target(s));
  const SurfaceId again = d.surface_create(8, 8);
  EXPECT_TRUE(d.surface_exists(again));
  // A new number, so an id held from before the loss cannot reach the new surface by mistake.
  EXPECT_NE(again, s);
}

TEST(Particles, EmitAgeAndDisappear) {
  Game game(test::headless_options(64, 64));
  game.add_room({.name = "Room_p", .width = 64, .height = 64, .setup = {}});
  game.start("Room_p");
  Particles& p = game.particles();
  ParticleType t;
  t.life_min = 3;
  t.life_max = 6;
  // Equal limits remove the randomness: direction 0 at speed 1 moves right one unit per frame,
  // from 10 to 11 in the first.
  t.speed_min = t.speed_max = 1;
  t.direction_min = t.direction_max = 0;
  t.color_start = t.color_mid = t.color_end = kRed;
  const ParticleTypeId type = p.type_create(t);
  const ParticleSystemId sys = p.system_create(0);
  p.emit(sys, 10, 32, type, 25);
  EXPECT_EQ(p.count(sys), 25);
  game.tick();
  const PixelFrame px = game.screen_pixels();
  EXPECT_GT(R(at(px, 11, 32)), 150) << "drawn where they moved to";
  // Three frames have passed after this; with lives of 3 to 6 frames some particles remain. Four
  // more make seven, past the longest life.
  test::tick_frames(game, 2);
  EXPECT_GT(p.count(sys), 0);
  test::tick_frames(game, 4);
  EXPECT_EQ(p.count(sys), 0) << "gone after the longest life";
}

TEST(Keyboard, TypedTextLastKeyAndLastCharacter) {
  Game game(test::headless_options(64, 64));
  Input& in = game.input();
  test::type_text(game, "ab");
  EXPECT_EQ(in.keyboard_string(), "ab");
  EXPECT_EQ(in.keyboard_lastchar(), "b");
  EXPECT_TRUE(in.key_pressed('a'));
  EXPECT_TRUE(in.any_key_pressed());
  game.tick();
  EXPECT_FALSE(in.key_pressed('a')) << "pressed holds for one frame";
  EXPECT_TRUE(in.key_released('a'));
  test::tap_key(game, kKeyBackspace);
  EXPECT_EQ(in.keyboard_string(), "a");
  EXPECT_EQ(in.keyboard_lastkey(), kKeyBackspace);
  // keyboard_string() gives a reference, so assigning to it clears the typed text.
  in.keyboard_string() = "";
  // ñ takes two bytes in UTF-8, and both calls must give the whole character.
  test::type_text(game, "ñ");
  EXPECT_EQ(in.keyboard_string(), "ñ");
  EXPECT_EQ(in.keyboard_lastchar(), "ñ");
  in.start_text_input();
  EXPECT_TRUE(in.text_input_active());
  in.stop_text_input();
  EXPECT_FALSE(in.text_input_active());
  // Escape is written with a capital and enter without; both are found. An unknown name gives
  // kKeyNone.
  EXPECT_EQ(key_from_name("Escape"), kKeyEscape);
  EXPECT_EQ(key_from_name("enter"), kKeyEnter);
  EXPECT_EQ(key_from_name("F2"), kKeyF1 + 1);
  EXPECT_EQ(key_from_name("nonsense"), kKeyNone);
}

// A loopback server that answers every request with a fixed reply, one connection at a time.
class TinyServer {
 public:
  // Port 0 lets the system choose a free port, and getsockname tells which one it was. The socket
  // listens before the constructor returns, so a request sent at once waits in the queue until the
  // thread accepts it.
  explicit TinyServer(std::function<std::string(const std::string& path)> reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  // The flag goes up first, then shutting the socket down makes a waiting accept fail, which ends
  // serve(). The join keeps the thread from using members that are being destroyed.
  ~TinyServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  // Reads up to the blank line that ends the headers and ignores a body, so it suits requests such
  // as GET. The connection is closed after one reply.
  void serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      // Headers may arrive in several pieces, so received parts are joined until the end is found
      // or the client stops sending.
      while (req.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, std::size_t(n));
      }
      // In "GET /p.png HTTP/1.1" the spaces are at 3 and 10, so the path starts at 4 and has 10 -
      // 3 - 1 = 6 characters.
      const auto sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
      const std::string out = reply_(sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1));
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  // Runs on the server thread, so what it refers to must outlive the server and stay unchanged
  // meanwhile.
  std::function<std::string(const std::string&)> reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct ImageWatcher : Instance {
  std::vector<ImageLoaded> seen;
  int http_results = 0;
  void on_image_loaded(const ImageLoaded& image) override { seen.push_back(image); }
  void on_http(const HttpResult&) override { ++http_results; }
};

TEST(PicturesFromAddresses, AreAnnouncedWhenLoadedOrFailed) {
  const auto dir = std::filesystem::temp_directory_path() / ("dd_rt_img_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Game game(test::headless_options(64, 64));
  game.add_room({.name = "Room_i", .width = 64, .height = 64, .setup = {}});
  game.start("Room_i");
  // A 3x2 picture written by the runtime itself serves as the download.
  PixelFrame f{3, 2, std::vector<std::uint32_t>(6, 0x00FF00FFu)};
  const SpriteId src = game.sprites().add_pixels("Sprite_src", {f}, 0, 0);
  ASSERT_TRUE(game.sprites().save_png(src, 0, (dir / "p.png").string()));
  std::ifstream in(dir / "p.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), {});
  TinyServer server([&](const std::string& path) {
    if (path == "/p.png")
      return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
             std::to_string(png.size()) + "\r\n\r\n" + png;
    return std::string("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  });
  auto* w = game.create<ImageWatcher>(0, 0);
  // The id is valid at once, before the download; loaded() tells whether the pixels are there.
  const SpriteId good = game.sprites().add_from_url(server.url("/p.png"), 1, 1);
  const SpriteId bad = game.sprites().add_from_url(server.url("/missing.png"), 0, 0);
  EXPECT_TRUE(game.sprites().exists(good)) << "the picture exists while it loads";
  EXPECT_FALSE(game.sprites().loaded(good));
  // Waiting and ticking alternate, since the instance hears of a reply while the game runs its
  // frames. The limit of 300 rounds ends the loop if an answer fails to come.
  for (int i = 0; i < 300 && w->seen.size() < 2; ++i) {
    game.http().wait(0.01);
    game.tick();
  }
  ASSERT_EQ(w->seen.size(), 2u);
  EXPECT_EQ(w->http_results, 0) << "picture replies are image events, not HTTP events";
  // The two replies may come in either order, so they are told apart by their picture id.
  for (const ImageLoaded& img : w->seen) {
    if (img.sprite == good) {
      EXPECT_GE(img.status, 0);
      EXPECT_EQ(game.sprites().width(good), 3);
      EXPECT_EQ(game.sprites().height(good), 2);
      EXPECT_TRUE(game.sprites().loaded(good));
      EXPECT_EQ(G(at(game.sprites().pixels(good, 0), 0, 0)), 255);
    } else {
      EXPECT_EQ(img.sprite, bad);
      EXPECT_LT(img.status, 0);
      EXPECT_EQ(img.http_status, 404);
      EXPECT_FALSE(game.sprites().exists(bad)) << "a failed load frees its picture";
    }
  }
  game.sprites().remove(good);
  EXPECT_FALSE(game.sprites().exists(good));
  EXPECT_TRUE(game.sprites().exists(src)) << "freeing one picture leaves the others";
  std::filesystem::remove_all(dir);
}

struct HttpWatcher : Instance {
  std::vector<HttpResult> seen;
  void on_http(const HttpResult& r) override {
    // Progress reports could change the count from run to run, so just the final results are kept.
    if (r.transfer != HttpTransfer::progress) seen.push_back(r);
  }
};

TEST(HttpResults, ReachEveryInstanceWithTheirHandle) {
  TinyServer server([](const std::string& path) {
    const std::string body = path == "/ok" ? "hello" : "broken";
    const std::string status = path == "/ok" ? "200 OK" : "500 Internal Server Error";
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  });
  Game game(test::headless_options(32, 32));
  auto* a = game.create<HttpWatcher>(0, 0);
  auto* b = game.create<HttpWatcher>(0, 0);
  HttpRequest ok;
  ok.method = "GET";
  ok.url = server.url("/ok");
  HttpRequest bad = ok;
  bad.url = server.url("/fail");
  const std::int64_t h_ok = game.http_send(ok), h_bad = game.http_send(bad);
  for (int i = 0; i < 300 && a->seen.size() < 2; ++i) {
    game.http().wait(0.01);
    game.tick();
  }
  // The loop above watches a alone; b must have received both results by the same frame.
  for (HttpWatcher* w : {a, b}) {
    ASSERT_EQ(w->seen.size(), 2u);
    for (const HttpResult& r : w->seen) {
      // A 500 answer is a complete transfer as well: the failure shows in http_status, not in
      // transfer.
      EXPECT_EQ(r.transfer, HttpTransfer::complete);
      if (r.handle == h_ok) {
        EXPECT_EQ(r.http_status, 200);
        EXPECT_EQ(r.body, "hello");
      } else {
        EXPECT_EQ(r.handle, h_bad);
        EXPECT_EQ(r.http_status, 500);
        EXPECT_EQ(r.body, "broken");
      }
    }
  }
}

TEST(ScreenCapture, WritesTheLastFrameAsPng) {
  const auto file = std::filesystem::temp_directory_path() / ("dd_rt_shot_" + std::to_string(::getpid()) + ".png");
  Game game(test::headless_options(48, 32));
  game.add_room({.name = "Room_s", .width = 48, .height = 32, .background = Color::hex(0x1366A9), .setup = {}});
  game.start("Room_s");
  game.tick();
  ASSERT_TRUE(game.save_screenshot(file.string()));
  const SpriteId back = game.sprites().add_from_file(file.string(), 1, 0, 0);
  ASSERT_NE(back, kNoSprite);
  EXPECT_EQ(game.sprites().width(back), 48);
  EXPECT_EQ(game.sprites().height(back), 32);
  // PNG keeps colours exactly, so the room's 0x1366A9 comes back byte by byte.
  const std::uint32_t px = at(game.sprites().pixels(back, 0), 10, 10);
  EXPECT_EQ(R(px), 0x13);
  EXPECT_EQ(G(px), 0x66);
  EXPECT_EQ(B(px), 0xA9);
  EXPECT_EQ(game.sprites().add_from_file((file.string() + ".missing"), 1, 0, 0), kNoSprite);
  std::filesystem::remove(file);
}

TEST(PictureFiles, DamagedOrOversizedPicturesDoNotLoad) {
  const auto dir = std::filesystem::temp_directory_path() / ("dd_rt_bad_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Game game(test::headless_options(32, 32));
  // PNG stores numbers with the high byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // A PNG whose header claims 20000 x 20000 pixels (and has no picture data).
  const std::string huge = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(20000) + be32(20000) +
                           std::string("\x08\x06\x00\x00\x00", 5) + be32(0) + be32(0) + "IEND" + be32(0);
  // The cut file ends after 12 bytes: the 8 byte signature and the length of the first chunk, with
  // no chunk name.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"huge.png", huge}, {"noise.png", std::string(300, '\x5a')}, {"empty.png", ""},
               {"cut.png", huge.substr(0, 12)}};
  for (const auto& c : cases) {
    std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
    EXPECT_EQ(game.sprites().add_from_file((dir / c.name).string(), 1, 0, 0), kNoSprite) << c.name;
  }
  // A refused picture must leave no entry behind.
  EXPECT_EQ(game.sprites().count(), 0);
  // Real pictures: up to 8192 pixels a side load, wider ones are refused before decoding.
  for (int w : {8000, 9000}) {
    const PixelFrame wide{w, 2, std::vector<std::uint32_t>(std::size_t(w) * 2, 0x336699FFu)};
    const auto file = dir / ("wide" + std::to_string(w) + ".png");
    ASSERT_TRUE(detail::write_png(file.string(), wide));
    const SpriteId id = game.sprites().add_from_file(file.string(), 1, 0, 0);
    EXPECT_EQ(id != kNoSprite, w <= 8192) << w;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dd
