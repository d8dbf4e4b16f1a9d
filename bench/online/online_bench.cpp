// droplane-bench-online [MATCHES...] [--processes P] [--seconds S]: plays MATCHES concurrent online
// matches (default 10 and 200), each between two headless games whose moves the CPU's Hard and
// Normal move finders press, against one droplane-server on a loopback port. The games run in P
// worker processes of this program (default: 10 matches, 20 games, per process), each keeping
// its games at 30 frames per second as a device would. Reports per run: matches finished, moves
// made / delivered / lost / doubled, the delay from a move's stored write to its drop on the
// opponent's board (p50, p99) against the 3 s polling period measured in the same run, the frame
// rate the games kept, and the requests per player per minute by kind against the budget of the
// online screen (lastUpdate 20, heartbeat 20, interaction 15), each player checked against it.
// Exits 1 when a check fails: a match unfinished, a move lost or doubled, a rate off its budget.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "runtime/log/log.h"
#include "tests/support/headless_game.h"
#include "shell/autoplay/autoplay.h"
#include "tests/support/server_process.h"
#include "online/match/match_context.h"

namespace {

using namespace dd;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Matches one worker process plays by default: 20 games it keeps at 30 frames per second.
constexpr int kMatchesPerProcess = 10;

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
  bool finished = false;
  std::vector<double> delays_ms;
};

int shown_pieces(Game& g) {
  const auto* c = droplane_controller(g);
  if (!c) return 0;
  return __builtin_popcountll(c->Droplane_Matriz.occupied()) + (g.exists<Obj_Droplane_animation_fall>() ? 1 : 0);
}

std::unique_ptr<Game> make_device(const std::string& dir, const std::string& url, std::uint64_t seed) {
  GameOptions o = test::headless_options(16, 16, seed);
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

std::string match_key(int index) { return "BENCH" + std::to_string(100000 + index); }

// Lines from a pipe, with a time limit for each.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  /// The next line without its newline; nullopt at the end of the pipe or after timeout_ms.
  std::optional<std::string> next(int timeout_ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      if (closed_) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left))) <= 0) {
        if (left <= 0) return std::nullopt;
        continue;
      }
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) closed_ = true;
      else buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool closed_ = false;
  std::string buffer_;
};

void say(const json& line) { std::printf("%s\n", line.dump().c_str()); }

// One worker process: signs its devices in, creates their match nodes, waits for "go" on
// standard input, plays until "stop" and answers with each match's figures.
int worker_main() {
  LineReader in(STDIN_FILENO);
  const auto setup_line = in.next(60000);
  if (!setup_line) return 2;
  const json setup = json::parse(*setup_line, nullptr, false);
  if (!setup.is_object()) return 2;
  const std::string url = setup.value("url", ""), admin = setup.value("admin", "");
  const int first = setup.value("first", 0), count = setup.value("count", 0);

  std::string root = "/tmp/dd-bench-online-XXXXXX";
  if (!mkdtemp(root.data())) return 2;
  std::vector<std::unique_ptr<Match>> all;
  for (int i = first; i < first + count; ++i) {
    auto m = std::make_unique<Match>();
    m->key = match_key(i);
    for (int s = 0; s < 2; ++s) {
      m->dev[s].dir = root + "/" + std::to_string(i) + "-" + std::to_string(s);
      m->dev[s].game = make_device(m->dev[s].dir, url, 1 + i * 2 + s);
    }
    all.push_back(std::move(m));
  }
  // Sign-in of every device, in rounds.
  const auto signin_start = Clock::now();
  bool all_in = false;
  while (!all_in && ms_since(signin_start) < 120000) {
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
    const auto put = test::http_request("PUT", url + "/db/Matchmaking/Games/" + m->key + ".json?" + admin, node.dump());
    if (put.status != 200) std::fprintf(stderr, "creating %s failed: %ld %s\n", m->key.c_str(), put.status, put.body.c_str());
    for (int s = 0; s < 2; ++s) {
      Game& g = *m->dev[s].game;
      online_match_choice(g).context = m->key;
      g.room_goto(kRoomGameOnlineName);
      auto* hands = g.create<Obj_autoplay>(0, 0);
      hands->level = s == 0 ? 3 : 2;
      hands->think = 15;
    }
  }
  say({{"ready", all_in}});
  if (in.next(600000).value_or("") != "go") return 2;

  // Finished matches keep following (as open screens do) until the parent says stop.
  const auto start = Clock::now();
  auto next = start;
  long long frames = 0;
  bool told_done = false;
  while (true) {
    for (auto& m : all)
      for (int s = 0; s < 2; ++s) {
        step(*m->dev[s].game);
        observe(*m, s);
      }
    ++frames;
    if (!told_done && std::all_of(all.begin(), all.end(), [](auto& m) { return m->finished; })) {
      say({{"done", true}});
      told_done = true;
    }
    if (const auto line = in.next(0)) {
      if (*line == "stop") break;
    }
    next += std::chrono::microseconds(33333);
    std::this_thread::sleep_until(next);
  }
  const double seconds = ms_since(start) / 1000.0;

  json results = json::array();
  for (auto& m : all) {
    const json stored = json::parse(
        test::http_request("GET", url + "/db/Matchmaking/Games/" + m->key + ".json?" + admin).body, nullptr, false);
    const auto record = read_record(stored);
    // A device still sending its last move has not lost it.
    int still_pending = 0, doubled = 0;
    for (Device& d : m->dev) {
      still_pending += d.pending ? 1 : 0;
      doubled += std::max(0, shown_pieces(*d.game) - m->made);
    }
    results.push_back({{"key", m->key},
                       {"finished", m->finished},
                       {"made", m->made},
                       {"in_db", record ? __builtin_popcountll(position_after_last_move(*record).occupied()) : 0},
                       {"pending", still_pending},
                       {"doubled", doubled},
                       {"delays_ms", m->delays_ms}});
  }
  say({{"results", results}, {"frames", frames}, {"seconds", seconds}});
  all.clear();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}

// A worker process with its standard input and output on pipes.
struct Worker {
  pid_t pid = -1;
  int to = -1;
  std::unique_ptr<LineReader> from;
  int from_fd = -1;

  void send(const std::string& line) const {
    const std::string text = line + "\n";
    if (::write(to, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      std::fprintf(stderr, "worker %d: could not send %s\n", static_cast<int>(pid), line.c_str());
  }
};

std::optional<Worker> spawn_worker() {
  int in_pipe[2], out_pipe[2];
  if (::pipe(in_pipe) != 0) return std::nullopt;
  if (::pipe(out_pipe) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  char self[] = "/proc/self/exe";
  char flag[] = "--worker";
  char* argv[] = {self, flag, nullptr};
  Worker w;
  const int rc = posix_spawn(&w.pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return std::nullopt;
  }
  w.to = in_pipe[1];
  w.from_fd = out_pipe[0];
  w.from = std::make_unique<LineReader>(w.from_fd);
  return w;
}

// The next line of a worker that is a JSON object holding `member`; nullopt after timeout_ms.
std::optional<json> wait_for(Worker& w, const char* member, int timeout_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < until) {
    const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    const auto line = w.from->next(std::max(0, left));
    if (!line) return std::nullopt;
    json j = json::parse(*line, nullptr, false);
    if (j.is_object() && j.contains(member)) return j;
  }
  return std::nullopt;
}

// The request budget of one player on the online match screen, per minute.
struct Budget {
  const char* name;
  const char* pattern;  // over the access log; group 1: the match key, group 2: the player when the path names one
  double per_minute;
};

const Budget kBudgets[] = {
    {"lastUpdate reads", R"(GET /db/Matchmaking/Games/(\w+)/match/lastUpdate\.json())", 20},
    {"heartbeats", R"(PUT /db/Matchmaking/Games/(\w+)/interaction/(P[12])\.json)", 20},
    {"interaction reads", R"(GET /db/Matchmaking/Games/(\w+)/interaction\.json())", 15},
};

// Every player's rate per minute of one kind: a kind whose path names the player counts for
// that player; a read both players of a match make of the same path counts half for each.
std::vector<double> player_rates(const std::string& log, const Budget& b, int matches, double minutes) {
  std::map<std::string, double> per_player;
  for (int i = 0; i < matches; ++i)
    for (const char* side : {"P1", "P2"}) per_player[match_key(i) + "/" + side] = 0;
  const std::regex re(b.pattern);
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it) {
    const std::string key = (*it)[1], side = (*it)[2];
    if (!side.empty()) {
      per_player[key + "/" + side] += 1;
    } else {
      per_player[key + "/P1"] += 0.5;
      per_player[key + "/P2"] += 0.5;
    }
  }
  std::vector<double> rates;
  for (const auto& [player, n] : per_player) rates.push_back(n / minutes);
  return rates;
}

bool run(int matches, int processes, double seconds) {
  test::ServerOptions so;
  // Every device signs up and writes from the same loopback address, which the limits per
  // address would spread over minutes.
  so.extra_args = {"--threads", "4", "--signup-rate", "0", "--address-write-rate", "0"};
  test::ServerProcess server(so);

  std::vector<Worker> workers;
  for (int p = 0; p < processes; ++p) {
    auto w = spawn_worker();
    if (!w) {
      std::fprintf(stderr, "could not start worker %d\n", p);
      return false;
    }
    // Matches spread evenly: the first workers take one more when they do not divide.
    const int first = matches / processes * p + std::min(p, matches % processes);
    const int count = matches / processes + (p < matches % processes ? 1 : 0);
    w->send(json{{"url", server.base_url()}, {"admin", server.admin_query()}, {"first", first}, {"count", count}}.dump());
    workers.push_back(std::move(*w));
  }
  bool signed_in = true;
  for (auto& w : workers) {
    const auto ready = wait_for(w, "ready", 300000);
    signed_in = signed_in && ready && ready->value("ready", false);
  }
  const std::string before_log = server.output();
  for (auto& w : workers) w.send("go");
  const auto start = Clock::now();
  std::vector<bool> done(workers.size(), false);
  while (ms_since(start) < seconds * 1000 && !std::all_of(done.begin(), done.end(), [](bool d) { return d; }))
    for (std::size_t i = 0; i < workers.size(); ++i)
      if (!done[i]) done[i] = wait_for(workers[i], "done", 20).has_value();
  for (auto& w : workers) w.send("stop");
  const double minutes = ms_since(start) / 60000.0;
  const std::string log = server.output().substr(before_log.size());

  int finished = 0, made = 0, delivered = 0, lost = 0, doubled = 0, answered = 0;
  double min_fps = 30;
  std::vector<double> delays;
  for (auto& w : workers) {
    const auto answer = wait_for(w, "results", 120000);
    if (answer) {
      ++answered;
      min_fps = std::min(min_fps, answer->value("frames", 0) / std::max(0.001, answer->value("seconds", 1.0)));
      for (const json& r : (*answer)["results"]) {
        finished += r.value("finished", false) ? 1 : 0;
        made += r.value("made", 0);
        delivered += r.value("in_db", 0);
        lost += std::max(0, r.value("made", 0) - r.value("in_db", 0) - r.value("pending", 0));
        doubled += r.value("doubled", 0);
        for (const json& d : r["delays_ms"]) delays.push_back(d.get<double>());
      }
    }
    ::close(w.to);
    ::close(w.from_fd);
    int status = 0;
    ::waitpid(w.pid, &status, 0);
  }

  std::printf("\n== %d matches, %d players, %d processes, %.1f s ==\n", matches, matches * 2, processes, minutes * 60);
  if (!signed_in) std::printf("not every device signed in\n");
  if (answered < processes) std::printf("%d of %d worker processes answered\n", answered, processes);
  std::printf("matches finished        %d of %d\n", finished, matches);
  std::printf("moves made / delivered / lost / doubled   %d / %d / %d / %d\n", made, delivered, lost, doubled);
  std::printf("write -> opponent board  p50 %.0f ms, p99 %.0f ms (%zu moves); polling period 3000 ms: p50 %.2fx, p99 %.2fx\n",
              percentile(delays, 0.5), percentile(delays, 0.99), delays.size(), percentile(delays, 0.5) / 3000,
              percentile(delays, 0.99) / 3000);
  std::printf("frames per second kept  %.1f of 30 (the slowest process)\n", min_fps);

  // A player polls on a period of frames: at 30 frames per second it makes its budget, one
  // request more at each end of the window at most; a player far below it is not being served
  // (its process could not keep the frame rate, or its polling stopped).
  bool rates_ok = true;
  std::printf("requests per player per minute: mean, lowest, highest player (budget; check)\n");
  for (const Budget& b : kBudgets) {
    const auto rates = player_rates(log, b, matches, minutes);
    const double low = *std::min_element(rates.begin(), rates.end());
    const double high = *std::max_element(rates.begin(), rates.end());
    double sum = 0;
    for (double r : rates) sum += r;
    const double highest_allowed = b.per_minute + 2 / minutes, lowest_allowed = 0.8 * b.per_minute;
    const bool ok = high <= highest_allowed && low >= lowest_allowed;
    rates_ok = rates_ok && ok;
    std::printf("  %-22s %6.1f %6.1f %6.1f   (%.0f; %s, allowed %.1f to %.1f)\n", b.name, sum / rates.size(), low, high,
                b.per_minute, ok ? "ok" : "FAILED", lowest_allowed, highest_allowed);
  }
  const std::pair<const char*, const char*> others[] = {
      {"match node reads", R"(GET /db/Matchmaking/Games/\w+\.json)"},
      {"move reads and writes", R"((GET|PUT) /db/Matchmaking/Games/\w+/match\.json)"},
      {"profile reads", R"(GET /db/Users/\w+\.json)"},
  };
  const double players = matches * 2.0;
  for (const auto& [name, pattern] : others) {
    const std::regex re(pattern);
    const auto n = std::distance(std::sregex_iterator(log.begin(), log.end(), re), std::sregex_iterator());
    std::printf("  %-22s %6.1f\n", name, n / players / minutes);
  }
  const auto all_requests = std::count(log.begin(), log.end(), '\n');
  std::printf("  %-22s %6.1f   (55 for following alone)\n", "all requests", all_requests / players / minutes);

  const bool ok = signed_in && answered == processes && finished == matches && lost == 0 && doubled == 0 && rates_ok;
  std::printf("check: %s\n", ok ? "ok" : "FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (dd::answer_help(argc, argv, "usage: droplane-bench-online [MATCHES...] [--processes P] [--seconds S]: plays that many concurrent matches (10 and 200 unless given) between autoplaying games in worker processes (10 matches each unless P is given) against one droplane-server and reports moves delivered, lost and doubled, delays and requests per player against their budget; exits 1 when a check fails (BENCH_DEBUG=1 shows the games' debug lines)"))
    return 0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line out at once, also when a run is cut short
  if (!std::getenv("BENCH_DEBUG")) dd::set_log_sink([](std::string_view) {});  // the games' own log lines would drown the report
  if (argc == 2 && std::string(argv[1]) == "--worker") return worker_main();
  std::vector<int> counts;
  int processes = 0;
  double seconds = 240;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--processes" && i + 1 < argc) processes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (std::atoi(a.c_str()) > 0) counts.push_back(std::atoi(a.c_str()));
    else {
      std::cerr << "usage: droplane-bench-online [MATCHES...] [--processes P] [--seconds S]\n";
      return 2;
    }
  }
  if (counts.empty()) counts = {10, 200};
  bool ok = true;
  for (int n : counts) ok = run(n, std::min(n, processes > 0 ? processes : (n + kMatchesPerProcess - 1) / kMatchesPerProcess), seconds) && ok;
  return ok ? 0 : 1;
}
