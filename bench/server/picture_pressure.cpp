// Picture pressure benchmark: what sign-up, a function call and a move with its notice cost
// while players upload hostile pictures as fast as they may, against the same figures without
// the uploads, in one run on one server. The program starts its own droplane-server (the one
// built in this tree, or $DROPLANE_SERVER_BIN) on a free loopback port.
//
// Each phase runs a probe every 50 ms: a new player signs up (timed), calls geoLocation_set
// (timed), opens a match with a fixed partner and makes its first move (timed; the move leaves
// a notice for the partner, the hook under test). Phases: quiet; one player uploading from 8
// connections back to back (a 4 MB progressive 4096 x 4096 JPEG repeating its last scan and a
// 10 x 10 PNG with 4 MB of image data, in turn); 40 players doing the same, one connection each.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/hostile_pictures.h"
#include "tests/support/server_process.h"

namespace {

using nlohmann::json;
using dd::test::http_request;
using dd::test::HttpReply;
using Clock = std::chrono::steady_clock;

struct Player {
  std::string uid, token;
};

struct Bench {
  dd::test::ServerProcess& server;

  std::string identity() const {
    return server.base_url() + "/identitytoolkit/v3/relyingparty/signupNewUser?key=" + server.options().api_key;
  }
  std::string db(const std::string& path, const Player& p) const {
    return server.db_url(path, "auth=" + dd::test::url_encode(p.token));
  }
  bool sign_up(Player* out) const {
    HttpReply r = http_request("POST", identity(), R"({"returnSecureToken":"true"})", {"Content-Type: application/json"});
    json b = json::parse(r.body, nullptr, false);
    if (r.status != 200 || !b.is_object()) return false;
    *out = {b.value("localId", ""), b.value("idToken", "")};
    return true;
  }
  bool call(const Player& p) const {
    return http_request("POST", server.base_url() + "/functions/geoLocation_set", json{{"token", p.token}}.dump(),
                        {"Content-Type: application/json"})
               .status == 200;
  }
  std::string match_key(const Player& a, const Player& b) const { return a.uid < b.uid ? a.uid + b.uid : b.uid + a.uid; }
  bool open_match(const Player& p1, const Player& p2) const {
    json created = {{"P1", p1.uid}, {"P2", p2.uid},
                    {"match", {{"playerStarter", p1.uid}, {"playerTurn", p1.uid}, {"lastUpdate", {{".sv", "timestamp"}}}}}};
    return http_request("PUT", db("Matchmaking/Games/" + match_key(p1, p2), p1), created.dump()).status == 200;
  }
  bool move(const Player& p1, const Player& p2) const {
    json moved = {{"playerStarter", p1.uid}, {"playerTurn", p2.uid}, {"lastUpdate", {{".sv", "timestamp"}}},
                  {"board", {"000000", "000000", "000000", "000000", "000000", "000000", "000000"}},
                  {"lastMove", {{"row", 3}, {"player", p1.uid}}}};
    return http_request("PUT", db("Matchmaking/Games/" + match_key(p1, p2) + "/match", p1), moved.dump()).status == 200;
  }
  long upload(const Player& p, const std::string& bytes) const {
    return http_request("POST", server.base_url() + "/v0/b/droplane-didizu.appspot.com/o?name=" + p.uid + ".png", bytes,
                        {"Authorization: Firebase " + p.token, "Content-Type: application/octet-stream"})
        .status;
  }
};

struct Samples {
  std::vector<double> sign_up, function, move;
  int errors = 0;
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The server's peak resident memory so far, in MiB (VmHWM).
long peak_mib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return -1;
}

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Probes every 50 ms for `seconds`.
Samples probe(const Bench& bench, const Player& partner, double seconds) {
  Samples s;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  auto next = Clock::now();
  while (Clock::now() < end) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(50);
    Player p;
    auto t0 = Clock::now();
    if (!bench.sign_up(&p)) {
      ++s.errors;
      continue;
    }
    s.sign_up.push_back(ms_since(t0));
    t0 = Clock::now();
    if (bench.call(p)) s.function.push_back(ms_since(t0));
    else ++s.errors;
    if (!bench.open_match(p, partner)) {
      ++s.errors;
      continue;
    }
    t0 = Clock::now();
    if (bench.move(p, partner)) s.move.push_back(ms_since(t0));
    else ++s.errors;
  }
  return s;
}

void report(const char* label, const Samples& s, const std::map<long, long>& uploads) {
  auto line = [](const char* what, const std::vector<double>& v) {
    std::printf("  %-9s n=%4zu  p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms\n", what, v.size(), percentile(v, 0.5),
                percentile(v, 0.99), v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
  };
  std::printf("%s (probe errors %d)\n", label, s.errors);
  line("sign-up", s.sign_up);
  line("function", s.function);
  line("move", s.move);
  if (!uploads.empty()) {
    std::printf("  uploads:");
    for (const auto& [status, n] : uploads) std::printf(" %ld x %ld", n, status);
    std::printf("\n");
  }
}

// `players` upload from `connections` connections each, back to back, while the probes run.
std::map<long, long> pressure(const Bench& bench, const std::vector<Player>& players, int connections,
                              const std::vector<std::string>& pictures, const Player& partner, double seconds,
                              Samples* samples) {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::map<long, long> statuses;
  std::vector<std::thread> threads;
  for (const auto& p : players)
    for (int c = 0; c < connections; ++c)
      threads.emplace_back([&, p, c] {
        for (std::size_t i = static_cast<std::size_t>(c); !stop.load(); ++i) {
          long status = bench.upload(p, pictures[i % pictures.size()]);
          std::lock_guard lock(mutex);
          ++statuses[status];
        }
      });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the uploads are under way
  *samples = probe(bench, partner, seconds);
  stop = true;
  for (auto& t : threads) t.join();
  return statuses;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  bool quiet_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts("usage: droplane-bench-picture-pressure [--seconds N] [--quiet-only]\n"
                "Sign-up, a function and a move with its notice, timed with and without hostile picture uploads\n"
                "(one player on 8 connections, then 40 players), against a droplane-server it starts on loopback.");
      return 0;
    }
    if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--quiet-only") quiet_only = true;  // to compare two servers' figures without uploads
    else {
      std::fprintf(stderr, "unknown argument %s (try --help)\n", a.c_str());
      return 2;
    }
  }
  dd::test::ServerOptions options;
  options.access_log = false;
  options.extra_args = {"--signup-rate", "1000000"};
  dd::test::ServerProcess server(options);
  Bench bench{server};
  const std::vector<std::string> pictures = {dd::test::repeated_scan_jpeg(4096, 4'000'000),
                                             dd::test::endless_data_png(10, 4'000'000)};
  Player partner, uploader;
  std::vector<Player> crowd(40);
  if (!bench.sign_up(&partner) || !bench.sign_up(&uploader)) return 1;
  for (auto& p : crowd)
    if (!bench.sign_up(&p)) return 1;
  std::printf("droplane-server at %s, %.0f s per phase, probes every 50 ms\n", server.base_url().c_str(), seconds);
  Samples quiet = probe(bench, partner, seconds);
  report("quiet", quiet, {});
  if (quiet_only) return 0;
  Samples one;
  auto one_uploads = pressure(bench, {uploader}, 8, pictures, partner, seconds, &one);
  report("one player uploading hostile pictures on 8 connections", one, one_uploads);
  Samples many;
  auto many_uploads = pressure(bench, crowd, 1, pictures, partner, seconds, &many);
  report("40 players uploading hostile pictures", many, many_uploads);
  std::printf("server peak resident memory %ld MiB\n", peak_mib(server.pid()));
  return 0;
}
