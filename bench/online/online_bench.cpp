// droplane-bench-online [MATCHES...] [--threads T] [--seconds S]: plays MATCHES concurrent online
// matches (default 10 and 200), each between two headless games whose moves the CPU's Hard and
// Normal move finders press, against one droplane-server on a loopback port. Reports per run:
// matches finished, moves made / delivered / lost / doubled, the delay from a move's stored
// write to its drop on the opponent's board (p50, p99) against the 3 s polling period measured
// in the same run, the frame rate the games kept, and the requests per player per minute by
// kind against the budget of the online screen (lastUpdate 20, heartbeat 20, interaction 15).
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend.h"
#include "base/help.h"
#include "match/screen/match_screen.h"
#include "online/match/online_match.h"
#include "runtime/config/settings.h"
#include "runtime/game.h"
#include "runtime/log.h"
#include "runtime/testing.h"
#include "shell/autoplay/autoplay.h"
#include "tests/support/server_process.h"

namespace {

using namespace dd;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Device {
  std::unique_ptr<Game> game;
  std::string dir;
  InstanceId last_write = kNoone;
  bool pending = false;
  std::vector<std::pair<int, Clock::time_point>> landed;  // (moves so far, when its write cleared)
};

struct Match {
  std::string key;
  Device dev[2];
  int made = 0;      // moves made on either device
  int expected_on[2] = {0, 0};  // per device: moves its opponent made that it should show
  std::atomic<bool> finished{false};
  std::vector<double> delays_ms;
};

int shown_pieces(Game& g) {
  const auto* c = droplane_controller(g);
  if (!c) return 0;
  return __builtin_popcountll(c->Droplane_Matriz.occupied()) + (g.exists<Obj_Droplane_animation_fall>() ? 1 : 0);
}

std::unique_ptr<Game> make_device(const std::string& dir, const std::string& url, std::uint64_t seed) {
  GameOptions o = testing::headless_options(16, 16, seed);
  o.data_dir = dir;
  auto game = std::make_unique<Game>(o);
  game->make_current();
  Settings s = Settings::defaults();
  s.point_at_server(url);
  s.api_key = "test-api-key";
  game->set_settings(s);
  // Only the picture the column zones take their masks from: the games draw nothing anyone
  // looks at, and 400 sets of the game's pictures would not fit in memory.
  game->sprites().add_pixels(kSpritePixel, {PixelFrame{1, 1, {0xFFFFFFFFu}}}, 0, 0);
  register_match_screen(*game);
  register_online_match_screen(*game);
  game->add_room({.name = "Room_bench", .setup = {}});
  game->start("Room_bench");
  game->create<Obj_Firebase>(0, 0);
  Firebase_Auth_signInAnonymously();
  return game;
}

void step(Game& g) {
  g.tick();
  if (g.http().in_flight() > 0) g.http().wait(0);
}

// Follows one device after its tick: new move writes, writes that cleared, opponent moves shown.
void observe(Match& m, int side) {
  Device& d = m.dev[side];
  Game& g = *d.game;
  if (std::getenv("BENCH_TRACE") && g.frame() % 150 == 0) std::printf("side %d frame %lld\n", side, g.frame());
  if (std::getenv("BENCH_TRACE") && g.frame() % 15 == 0)
    g.for_each<Obj_Droplane_animation_fall>([&](Obj_Droplane_animation_fall& f) {
      std::printf("side %d frame %lld fall %lld t=%.2f room=%s\n", side, g.frame(), (long long)f.id(), f.t, g.room().c_str());
    });
  auto* online = online_controller(g);
  if (!online) return;
  if (online->request_move != kNoone && online->request_move != d.last_write) {
    d.last_write = online->request_move;
    d.pending = true;
    ++m.made;
    ++m.expected_on[1 - side];
  }
  if (d.pending && !online->move_write_pending()) {
    d.pending = false;
    d.landed.push_back({m.made, Clock::now()});
  }
  // The opponent's landed moves that this board now shows.
  Device& other = m.dev[1 - side];
  const int shown = shown_pieces(g);
  while (!other.landed.empty() && other.landed.front().first <= shown) {
    m.delays_ms.push_back(ms_since(other.landed.front().second));
    other.landed.erase(other.landed.begin());
  }
  if (g.exists<Obj_Popup_online_result>() && m.dev[1 - side].game->exists<Obj_Popup_online_result>()) m.finished = true;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

void run(int matches, int threads, double seconds) {
  test::ServerOptions so;
  // Every simulated player writes from 127.0.0.1: one address, far more than a household.
  so.extra_args = {"--threads", "4", "--address-write-rate", "0"};
  test::ServerProcess server(so);
  const std::string url = server.base_url();
  std::string root = "/tmp/dd-bench-online-XXXXXX";
  if (!mkdtemp(root.data())) return;

  std::vector<std::unique_ptr<Match>> all;
  for (int i = 0; i < matches; ++i) {
    auto m = std::make_unique<Match>();
    m->key = "BENCH" + std::to_string(100000 + i);
    for (int s = 0; s < 2; ++s) {
      m->dev[s].dir = root + "/" + std::to_string(i) + "-" + std::to_string(s);
      m->dev[s].game = make_device(m->dev[s].dir, url, 1 + i * 2 + s);
    }
    all.push_back(std::move(m));
  }
  // Sign-in of every device, in rounds.
  const auto signin_start = Clock::now();
  for (bool all_in = false; !all_in && ms_since(signin_start) < 120000;) {
    all_in = true;
    for (auto& m : all)
      for (Device& d : m->dev) {
        step(*d.game);
        all_in = all_in && !signed_in_uid(*d.game).empty();
      }
  }
  for (auto& m : all) {
    const std::string p1 = signed_in_uid(*m->dev[0].game), p2 = signed_in_uid(*m->dev[1].game);
    const json node = {{"P1", p1}, {"P2", p2}, {"match", {{"playerStarter", p1}, {"playerTurn", p1}, {"lastUpdate", 1}}}};
    const auto put = test::http_request("PUT", server.db_url("Matchmaking/Games/" + m->key, server.admin_query()), node.dump());
    if (put.status != 200) std::printf("creating %s failed: %ld %s\n", m->key.c_str(), put.status, put.body.c_str());
    for (int s = 0; s < 2; ++s) {
      Game& g = *m->dev[s].game;
      g.globals()["context"] = m->key;
      g.room_goto(kRoomGameOnlineName);
      auto* hands = g.create<Obj_autoplay>(0, 0);
      hands->level = s == 0 ? 3 : 2;
      hands->think = 15;
    }
  }
  const std::string before_log = server.output();

  // Each worker keeps its share of matches at 30 frames per second, as a device would.
  std::vector<long long> frames(threads, 0);
  std::atomic<bool> stop{false};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      auto next = Clock::now();
      while (!stop) {
        // Finished matches keep following (as open screens do) until every match has ended.
        for (std::size_t i = t; i < all.size(); i += threads) {
          Match& m = *all[i];
          for (int s = 0; s < 2; ++s) {
            step(*m.dev[s].game);
            observe(m, s);
          }
        }
        ++frames[t];
        next += std::chrono::microseconds(33333);
        std::this_thread::sleep_until(next);
      }
    });
  while (ms_since(start) < seconds * 1000) {
    bool done = std::all_of(all.begin(), all.end(), [](auto& m) { return m->finished.load(); });
    if (done) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  stop = true;
  for (auto& w : workers) w.join();
  const double minutes = ms_since(start) / 60000.0;

  int finished = 0, made = 0, delivered = 0, lost = 0, doubled = 0;
  std::vector<double> delays;
  for (auto& m : all) {
    finished += m->finished ? 1 : 0;
    made += m->made;
    const json stored = json::parse(
        test::http_request("GET", server.db_url("Matchmaking/Games/" + m->key, server.admin_query())).body, nullptr, false);
    const auto record = read_record(stored);
    const int in_db = record ? __builtin_popcountll(position_after_last_move(*record).occupied()) : 0;
    delivered += in_db;
    // A device still sending its last move has not lost it; every other gap is a loss.
    int still_pending = 0;
    for (Device& d : m->dev) still_pending += d.pending ? 1 : 0;
    lost += std::max(0, m->made - in_db - still_pending);
    for (Device& d : m->dev) doubled += std::max(0, shown_pieces(*d.game) - m->made);
    delays.insert(delays.end(), m->delays_ms.begin(), m->delays_ms.end());
  }
  if (std::getenv("BENCH_DEBUG"))
    for (auto& m : all)
      for (Device& d : m->dev) {
        Game& g = *d.game;
        const auto* c = droplane_controller(g);
        std::string popups;
        g.for_each<Obj_Popup>([&](Obj_Popup& p) { popups += p.object_name() + " "; });
        const auto* o = online_controller(g);
        g.for_each<Obj_Droplane_animation_fall>([](Obj_Droplane_animation_fall& f) {
          std::printf("  fall t=%.3f frame=%lld id=%lld persistent=%d\n", f.t, f.game().frame(), static_cast<long long>(f.id()), f.persistent ? 1 : 0);
        });
        if (o)
          std::printf("  lastUpdate=%.0f taken=%s listener=%d fall=%d pieces=%d\n", o->lastUpdate.value_or(-1),
                      o->taken_match.dump().c_str(), g.exists(o->lastUpdate_request) ? 1 : 0,
                      g.exists<Obj_Droplane_animation_fall>() ? 1 : 0, shown_pieces(g));
        std::printf("%s %s: %s %s finished=%d popups=[%s] made=%d\n", m->key.c_str(), g.room().c_str(),
                    c ? c->status_text().c_str() : "-", c ? (c->playerTurn == c->myUid ? "mine" : "theirs") : "-",
                    c ? c->finished : -1, popups.c_str(), m->made);
      }
  const long long min_frames = *std::min_element(frames.begin(), frames.end());
  const double fps = min_frames / (minutes * 60);

  // Requests by kind from the server's access log, per player and minute.
  const std::string log = server.output().substr(before_log.size());
  const std::pair<const char*, const char*> kinds[] = {
      {"lastUpdate reads", R"(GET /db/Matchmaking/Games/\w+/match/lastUpdate\.json)"},
      {"heartbeats", R"(PUT /db/Matchmaking/Games/\w+/interaction/P[12]\.json)"},
      {"interaction reads", R"(GET /db/Matchmaking/Games/\w+/interaction\.json)"},
      {"match node reads", R"(GET /db/Matchmaking/Games/\w+\.json)"},
      {"move reads and writes", R"((GET|PUT) /db/Matchmaking/Games/\w+/match\.json)"},
      {"profile reads", R"(GET /db/Users/\w+\.json)"},
  };
  const double players = matches * 2.0;
  std::printf("\n== %d matches, %d players, %d threads, %.1f s ==\n", matches, matches * 2, threads, minutes * 60);
  std::printf("matches finished        %d of %d\n", finished, matches);
  std::printf("moves made / delivered / lost / doubled   %d / %d / %d / %d\n", made, delivered, lost, doubled);
  std::printf("write -> opponent board  p50 %.0f ms, p99 %.0f ms (%zu moves); polling period 3000 ms: p50 %.2fx, p99 %.2fx\n",
              percentile(delays, 0.5), percentile(delays, 0.99), delays.size(), percentile(delays, 0.5) / 3000,
              percentile(delays, 0.99) / 3000);
  std::printf("frames per second kept  %.1f of 30\n", fps);
  std::printf("requests per player per minute (budget):\n");
  int total = 0;
  for (const auto& [name, pattern] : kinds) {
    const std::regex re(pattern);
    const auto n = std::distance(std::sregex_iterator(log.begin(), log.end(), re), std::sregex_iterator());
    total += static_cast<int>(n);
    const char* budget = std::string(name) == "lastUpdate reads" ? "20"
                         : std::string(name) == "heartbeats"     ? "20"
                         : std::string(name) == "interaction reads" ? "15"
                                                                  : "-";
    std::printf("  %-22s %6.1f   (%s)\n", name, n / players / minutes, budget);
  }
  const auto all_requests = std::count(log.begin(), log.end(), '\n');
  std::printf("  %-22s %6.1f   (55 for following alone)\n", "all requests", all_requests / players / minutes);
  all.clear();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  if (dd::answer_help(argc, argv, "usage: droplane-bench-online [MATCHES...] [--threads T] [--seconds S]: plays that many concurrent matches (10 and 200 unless given) between autoplaying games against one droplane-server and reports moves delivered, lost and doubled, delays and requests per player (BENCH_DEBUG=1 shows the games' debug lines)"))
    return 0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out at once, also when a run is cut short
  std::vector<int> counts;
  int threads = 4;
  double seconds = 240;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (std::atoi(a.c_str()) > 0) counts.push_back(std::atoi(a.c_str()));
    else {
      std::cerr << "usage: droplane-bench-online [MATCHES...] [--threads T] [--seconds S]\n";
      return 2;
    }
  }
  if (counts.empty()) counts = {10, 200};
  if (!std::getenv("BENCH_DEBUG")) dd::set_log_sink([](std::string_view) {});  // the games' own log lines would drown the report
  for (int n : counts) run(n, std::min(threads, n), seconds);
  return 0;
}
