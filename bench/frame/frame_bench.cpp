// One headless frame (step and software render at 720 x 1280) of a room with 300 moving sprites
// and 50 texts, against an empty room's frame measured in the same run. Prints the medians and
// their ratio after the usual report. The frame budget at 30 frames per second is 33 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <map>
#include <string>

#include "runtime/game.h"
#include "tests/support/headless_game.h"

namespace {

using namespace dd;

PixelFrame ball(int size) {
  PixelFrame p{size, size, std::vector<std::uint32_t>(std::size_t(size) * size)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0);
      const double a = std::clamp(size / 2.0 - d, 0.0, 1.0);
      p.rgba[std::size_t(y) * size + x] = 0xE0406000u | static_cast<std::uint32_t>(a * 255);
    }
  return p;
}

struct Mover : Instance {
  bool turning = false;
  void on_create() override {
    sprite_index = game().sprites().find("Sprite_bench_ball");
    speed = 2 + game().random(3);
    direction = game().random(360);
  }
  void on_step() override {
    if (x < 0 || x > 720) set_hvspeed(-hspeed(), vspeed());
    if (y < 0 || y > 1280) set_hvspeed(hspeed(), -vspeed());
    if (turning) image_angle += 3;
  }
};

struct Texts : Instance {
  FontId font = kNoFont;
  bool shaped = false;  // names the bundled face lacks: shaped and drawn from the fallback fonts
  void on_create() override { font = game().fonts().add("Font_bench", 24); }
  void on_draw_gui() override {
    static const char* const kNames[] = {"\u738b\u5c0f\u660e", "\u3055\u304f\u3089", "\ubbfc\uc900",
                                         "Jose\u0301 \U0001F3B2"};
    Draw& d = game().draw();
    d.set_font(font);
    d.set_color(kWhite);
    for (int i = 0; i < 50; ++i) {
      const std::string who = shaped ? std::string(kNames[i % 4]) : "Player " + std::to_string(i);
      d.text(20 + (i % 2) * 360, 20 + i * 25, who + ": " + std::to_string(game().frame()));
    }
  }
};

enum class Room { empty, busy, busy_turning, busy_shaped };

Game& make_game(Room kind) {
  static std::map<Room, std::unique_ptr<Game>> games;
  auto& g = games[kind];
  if (g) return *g;
  g = std::make_unique<Game>(test::headless_options(720, 1280, 3));
  g->sprites().add_pixels("Sprite_bench_ball", {ball(48)}, 24, 24);
  g->add_room({.name = "Room_bench", .background = Color::hex(0x101428), .setup = [kind](Game& game) {
                 if (kind == Room::empty) return;
                 for (int i = 0; i < 300; ++i)
                   game.create<Mover>(game.random(720), game.random(1280))->turning = kind == Room::busy_turning;
                 game.create<Texts>(0, 0)->shaped = kind == Room::busy_shaped;
               }});
  g->start("Room_bench");
  test::tick_frames(*g, 5);  // bake glyphs, warm caches
  return *g;
}

void BM_EmptyRoomFrame(benchmark::State& state) {
  Game& g = make_game(Room::empty);
  for (auto _ : state) g.tick();
}

void run_busy(benchmark::State& state, Room kind) {
  Game& g = make_game(kind);
  for (auto _ : state) g.tick();
  state.counters["sprites"] = static_cast<double>(g.drawn().sprites.size());
  state.counters["texts"] = static_cast<double>(g.drawn().texts.size());
}

void BM_BusyRoomFrame(benchmark::State& state) { run_busy(state, Room::busy); }
// The same with every sprite turning: rotated pictures take the slower path.
void BM_BusyRoomTurningFrame(benchmark::State& state) { run_busy(state, Room::busy_turning); }

// The same with every name in a script the bundled face lacks (CJK, emoji, a combining accent).
void BM_BusyRoomShapedTextFrame(benchmark::State& state) { run_busy(state, Room::busy_shaped); }

BENCHMARK(BM_EmptyRoomFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BusyRoomFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BusyRoomTurningFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_BusyRoomShapedTextFrame)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Keeps the medians so the ratio can be printed after the run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> medians_ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto e = reporter.medians_ms.find("BM_EmptyRoomFrame");
  if (e != reporter.medians_ms.end() && e->second > 0) {
    std::cout << "median frame, empty room: " << e->second << " ms\n";
    for (const char* name : {"BM_BusyRoomFrame", "BM_BusyRoomTurningFrame", "BM_BusyRoomShapedTextFrame"})
      if (auto b = reporter.medians_ms.find(name); b != reporter.medians_ms.end())
        std::cout << "median frame, " << name << " (300 sprites + 50 texts): " << b->second << " ms, ratio "
                  << b->second / e->second << " to the empty room (budget 33 ms, aim under 8 ms)\n";
  }
  benchmark::Shutdown();
  return 0;
}
