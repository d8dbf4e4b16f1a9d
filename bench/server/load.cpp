// Load benchmark for droplane-server: N simulated players, each on one keep-alive connection,
// playing as the game does. Each player first signs up anonymously through the server's
// sign-up endpoint and gets its own ID token; the two players of a pair then open a match
// (a challenge under their two uids, written by its P1), and from then on each player polls
// its match (its lastUpdate every 3 s, its interaction every 4 s) and writes its seat's
// heartbeat (a server timestamp every 3 s), all with `?auth=<ID token>`, so the token check,
// the rules and the referee are in the loop. Latency counts from the moment a request was due,
// so a slow server cannot hide behind requests it delayed; a request due but not answered by
// the end counts as missed. "--mode saturate" instead sends small GETs back to back on N
// connections and reports the highest rate. "--tokens placeholder" skips the sign-up and the
// match setup (for the fixed-response ceiling server, which has neither) and sends requests of
// the same shape with a placeholder token. Loopback only, bounded in time.

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backend/reference.h"
#include "online/layout/layout.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
  int port = 0;
  int players = 100;
  double seconds = 10;
  int threads = 4;
  int setup_connections = 32;
  double report_every = 0;  // seconds; 0 = only the summary
  int server_pid = 0;       // for the server's resident memory in interval reports
  std::string api_key = "droplane-local-key";
  std::string tokens = "signup";
  std::string mode = "game";
  std::string label = "server";
};

enum Kind { kGet = 0, kPut = 1 };

struct Stats {
  std::mutex mutex;
  std::vector<double> ms[2];
  std::vector<double> interval[2];  // since the last interval report
  long errors[2] = {0, 0};
  void add(Kind k, double v) {
    std::lock_guard l(mutex);
    ms[k].push_back(v);
    interval[k].push_back(v);
  }
  void error(Kind k) {
    std::lock_guard l(mutex);
    errors[k]++;
  }
};

struct Job {
  Kind kind;
  std::string target;
  std::string body;
  Clock::time_point due;
};

// What one simulated player reads and writes: database paths from the game's own layout.
struct Seat {
  std::string token;
  std::string context;  // its match
  std::string seat;     // "P1" or "P2"
};

// The request target of a layout Reference (uids and seats need no escaping).
std::string db_target(const std::string& reference, const std::string& token) {
  std::string path;
  for (const auto& segment : dd::reference_segments(reference).value_or(std::vector<std::string>{})) {
    if (!path.empty()) path += '/';
    path += segment;
  }
  return "/db/" + path + ".json?auth=" + token;
}

class Player : public std::enable_shared_from_this<Player> {
 public:
  Player(asio::io_context& ioc, const Settings& s, Stats& stats, const Seat& seat, std::atomic<int>& connected)
      : strand_(asio::make_strand(ioc)), stream_(strand_), timer_(strand_), s_(s), stats_(stats), connected_count_(connected) {
    get3_ = db_target(dd::layout::match_last_update(seat.context), seat.token);
    get4_ = db_target(dd::layout::match_interaction(seat.context), seat.token);
    put_ = db_target(dd::layout::match_heartbeat(seat.context, seat.seat), seat.token);
  }

  /// Opens the connection (counted in `connected` once it stands), before the clock starts:
  /// thousands of connects at once would otherwise overflow the listen queue and be measured.
  void open() {
    asio::dispatch(strand_, [self = shared_from_this()] { self->connect(); });
  }

  /// Starts playing at `start` (each request kind at a random phase within its period) until `end`.
  void begin(Clock::time_point start, Clock::time_point end, std::mt19937& rng) {
    std::uniform_int_distribution<int> phase(0, 2999), phase4(0, 3999);
    auto t3 = start + std::chrono::milliseconds(phase(rng));
    auto t4 = start + std::chrono::milliseconds(phase4(rng));
    auto tp = start + std::chrono::milliseconds(phase(rng));
    asio::dispatch(strand_, [self = shared_from_this(), t3, t4, tp, end] {
      self->t3_ = t3;
      self->t4_ = t4;
      self->tp_ = tp;
      self->end_ = end;
      self->arm();
      if (self->connected_) self->send_next();
    });
  }

  /// Requests that were due but never answered; read only once the client's threads have ended.
  std::size_t unanswered() const { return queue_.size(); }
  Kind unanswered_kind(std::size_t i) const { return queue_[i].kind; }

 private:
  void connect() {
    connected_ = false;
    stream_.expires_after(std::chrono::seconds(10));
    stream_.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(s_.port)),
                          [self = shared_from_this()](beast::error_code ec) {
                            if (ec) {
                              self->fail_pending();
                              if (Clock::now() < self->end_) self->connect();
                              return;
                            }
                            beast::error_code ignored;
                            self->stream_.socket().set_option(tcp::no_delay(true), ignored);
                            if (!self->ever_connected_) ++self->connected_count_;
                            self->connected_ = self->ever_connected_ = true;
                            self->send_next();
                          });
  }

  void arm() {
    if (s_.mode == "saturate") {
      queue_.push_back({kGet, get3_, "", Clock::now()});
      return;
    }
    auto next = std::min({t3_, t4_, tp_});
    if (next >= end_) return;
    timer_.expires_at(next);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->fire();
    });
  }

  void fire() {
    auto now = Clock::now();
    while (t3_ <= now) {
      queue_.push_back({kGet, get3_, "", t3_});
      t3_ += std::chrono::seconds(3);
    }
    while (t4_ <= now) {
      queue_.push_back({kGet, get4_, "", t4_});
      t4_ += std::chrono::seconds(4);
    }
    while (tp_ <= now) {
      queue_.push_back({kPut, put_, R"({".sv":"timestamp"})", tp_});
      tp_ += std::chrono::seconds(3);
    }
    if (!busy_ && connected_) send_next();
    arm();
  }

  void send_next() {
    if (queue_.empty() || busy_) return;
    busy_ = true;
    const Job& job = queue_.front();
    req_ = {};
    req_.version(11);
    req_.method(job.kind == kGet ? bhttp::verb::get : bhttp::verb::put);
    req_.target(job.target);
    req_.set(bhttp::field::host, "127.0.0.1");
    req_.keep_alive(true);
    req_.body() = job.body;
    req_.prepare_payload();
    stream_.expires_after(std::chrono::seconds(10));
    bhttp::async_write(stream_, req_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->broken();
      self->res_ = {};
      bhttp::async_read(self->stream_, self->buffer_, self->res_, [self](beast::error_code ec, std::size_t) {
        if (ec) return self->broken();
        self->done(self->res_.result_int() == 200 || self->res_.result_int() == 204);
      });
    });
  }

  void done(bool ok) {
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = false;
    if (ok) stats_.add(job.kind, std::chrono::duration<double, std::milli>(Clock::now() - job.due).count());
    else stats_.error(job.kind);
    if (s_.mode == "saturate") {
      if (Clock::now() < end_) queue_.push_back({kGet, get3_, "", Clock::now()});
    }
    if (!res_.keep_alive()) return broken();
    send_next();
  }

  void broken() {
    busy_ = false;
    if (!queue_.empty()) {
      stats_.error(queue_.front().kind);
      queue_.pop_front();
    }
    beast::error_code ignored;
    stream_.socket().close(ignored);
    buffer_.clear();
    if (Clock::now() < end_) connect();
  }

  void fail_pending() {
    for (auto& j : queue_) stats_.error(j.kind);
    queue_.clear();
  }

  asio::strand<asio::io_context::executor_type> strand_;
  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  const Settings& s_;
  Stats& stats_;
  std::atomic<int>& connected_count_;
  Clock::time_point end_ = Clock::now() + std::chrono::seconds(60);  // the connect phase's bound until begin()
  std::string get3_, get4_, put_;
  Clock::time_point t3_, t4_, tp_;
  std::deque<Job> queue_;
  bool busy_ = false, connected_ = false, ever_connected_ = false;
  beast::flat_buffer buffer_;
  bhttp::request<bhttp::string_body> req_;
  bhttp::response<bhttp::string_body> res_;
};

// A blocking keep-alive connection for the setup (sign-ups and the opening of matches).
class SetupConnection {
 public:
  explicit SetupConnection(int port) : port_(port), stream_(ioc_) {}

  /// The status (0 when the connection failed) and the body of one request.
  std::pair<int, std::string> request(bhttp::verb method, const std::string& target, const std::string& body) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      beast::error_code ec;
      if (!open_) {
        stream_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port_)), ec);
        if (ec) continue;
        open_ = true;
      }
      bhttp::request<bhttp::string_body> req{method, target, 11};
      req.set(bhttp::field::host, "127.0.0.1");
      req.set(bhttp::field::content_type, "application/json");
      req.keep_alive(true);
      req.body() = body;
      req.prepare_payload();
      bhttp::response<bhttp::string_body> res;
      bhttp::write(stream_, req, ec);
      if (!ec) bhttp::read(stream_, buffer_, res, ec);
      if (ec || !res.keep_alive()) {
        stream_.socket().close(ec);
        buffer_.clear();
        open_ = false;
        if (ec) continue;
      }
      return {res.result_int(), res.body()};
    }
    return {0, ""};
  }

 private:
  int port_;
  asio::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  bool open_ = false;
};

// Runs `step(connection, i)` for i in [0, count) on `connections` parallel keep-alive
// connections; false (with the first failure printed) when a step fails.
bool run_setup(const Settings& s, int count, const std::function<bool(SetupConnection&, int, std::string&)>& step) {
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::string first_failure;
  std::vector<std::thread> workers;
  for (int w = 0; w < s.setup_connections; ++w) {
    workers.emplace_back([&] {
      SetupConnection connection(s.port);
      for (int i; !failed && (i = next++) < count;) {
        std::string why;
        if (step(connection, i, why)) continue;
        std::lock_guard lock(mutex);
        if (!failed.exchange(true)) first_failure = why;
      }
    });
  }
  for (auto& t : workers) t.join();
  if (failed) std::fprintf(stderr, "setup failed: %s\n", first_failure.c_str());
  return !failed;
}

// Signs every player up and opens one match per pair (a lone last player opens one of its own,
// under its uid, waiting for a second player). Fills `seats`.
bool sign_up_and_open_matches(const Settings& s, std::vector<Seat>& seats) {
  std::vector<std::string> uids(seats.size());
  const std::string signup = "/identitytoolkit/v3/relyingparty/signupNewUser?key=" + s.api_key;
  bool ok = run_setup(s, static_cast<int>(seats.size()), [&](SetupConnection& c, int i, std::string& why) {
    auto [status, body] = c.request(bhttp::verb::post, signup, R"({"returnSecureToken":true})");
    nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (status != 200 || !reply.is_object() || !reply.value("idToken", nlohmann::json()).is_string() ||
        !reply.value("localId", nlohmann::json()).is_string()) {
      why = "sign-up answered " + std::to_string(status) + ": " + body.substr(0, 200);
      return false;
    }
    seats[static_cast<std::size_t>(i)].token = reply["idToken"];
    uids[static_cast<std::size_t>(i)] = reply["localId"];
    return true;
  });
  if (!ok) return false;
  const int matches = static_cast<int>((seats.size() + 1) / 2);
  return run_setup(s, matches, [&](SetupConnection& c, int m, std::string& why) {
    const std::size_t p1 = static_cast<std::size_t>(2 * m), p2 = p1 + 1;
    const bool pair = p2 < seats.size();
    const std::string context = pair ? dd::layout::challenge_context(uids[p1], uids[p2]) : uids[p1];
    nlohmann::json match = {{"P1", uids[p1]},
                            {"match",
                             {{"playerStarter", uids[p1]},
                              {"playerTurn", uids[p1]},
                              {"lastUpdate", {{".sv", "timestamp"}}}}}};
    if (pair) match["P2"] = uids[p2];
    auto [status, body] =
        c.request(bhttp::verb::put, db_target(dd::layout::match(context), seats[p1].token), match.dump());
    if (status != 200) {
      why = "opening a match answered " + std::to_string(status) + ": " + body.substr(0, 200);
      return false;
    }
    seats[p1].context = context;
    seats[p1].seat = std::string(dd::layout::kSeatP1);
    if (pair) {
      seats[p2].context = context;
      seats[p2].seat = std::string(dd::layout::kSeatP2);
    }
    return true;
  });
}

long rss_kib(int pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

}  // namespace

constexpr const char* kUsage =
    "usage: droplane-bench-server-load --url http://127.0.0.1:PORT [--players N] [--seconds S]"
    " [--threads N] [--mode game|saturate] [--label NAME]\n"
    "       [--tokens signup|placeholder] [--api-key KEY] [--setup-connections N]"
    " [--report-every S] [--server-pid PID]\n"
    "Each player signs up anonymously (the server's sign-up rate must allow N sign-ups from\n"
    "127.0.0.1) and uses its own ID token; --tokens placeholder skips that, for the ceiling server.\n";

int main(int argc, char** argv) {
  Settings s;
  std::string url;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    const std::string v = argv[i + 1];
    if (a == "--url") url = v;
    else if (a == "--players") s.players = std::atoi(v.c_str());
    else if (a == "--seconds") s.seconds = std::atof(v.c_str());
    else if (a == "--threads") s.threads = std::atoi(v.c_str());
    else if (a == "--mode") s.mode = v;
    else if (a == "--label") s.label = v;
    else if (a == "--tokens") s.tokens = v;
    else if (a == "--api-key") s.api_key = v;
    else if (a == "--setup-connections") s.setup_connections = std::atoi(v.c_str());
    else if (a == "--report-every") s.report_every = std::atof(v.c_str());
    else if (a == "--server-pid") s.server_pid = std::atoi(v.c_str());
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) {
    std::fprintf(stderr, "--url must be http://127.0.0.1:PORT (loopback only)\n");
    return 2;
  }
  s.port = std::atoi(url.c_str() + prefix.size());
  if (s.players < 1 || s.players > 20000 || s.seconds <= 0 || s.seconds > 900) {
    std::fprintf(stderr, "players must be 1..20000 and seconds 0..900\n");
    return 2;
  }
  if ((s.tokens != "signup" && s.tokens != "placeholder") || (s.mode != "game" && s.mode != "saturate") ||
      s.threads < 1 || s.setup_connections < 1 || s.setup_connections > 256) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::vector<Seat> seats(static_cast<std::size_t>(s.players));
  auto setup_start = Clock::now();
  if (s.tokens == "signup") {
    if (!sign_up_and_open_matches(s, seats)) return 1;
    std::fprintf(stderr, "%s: %d players signed up and %d matches opened in %.1f s\n", s.label.c_str(), s.players,
                 (s.players + 1) / 2, std::chrono::duration<double>(Clock::now() - setup_start).count());
  } else {
    // Requests of the same shape: a token as long as the server's, uids of its length.
    for (int i = 0; i < s.players; ++i) {
      auto& seat = seats[static_cast<std::size_t>(i)];
      seat.token = std::string(482, 'x');
      std::string pair = std::to_string(i / 2);
      seat.context = pair + std::string(56 - pair.size(), 'u');
      seat.seat = std::string(i % 2 ? dd::layout::kSeatP2 : dd::layout::kSeatP1);
    }
  }

  asio::io_context ioc;
  Stats stats;
  std::atomic<int> connected{0};
  std::vector<std::shared_ptr<Player>> players;
  for (const auto& seat : seats) {
    players.push_back(std::make_shared<Player>(ioc, s, stats, seat, connected));
    players.back()->open();
  }
  auto work = asio::make_work_guard(ioc);
  std::vector<std::thread> threads;
  for (int t = 0; t < s.threads; ++t) threads.emplace_back([&] { ioc.run(); });
  const auto connect_deadline = Clock::now() + std::chrono::seconds(60);
  while (connected < s.players && Clock::now() < connect_deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (connected < s.players) {
    std::fprintf(stderr, "only %d of %d players could connect within 60 s\n", connected.load(), s.players);
    ioc.stop();
    for (auto& t : threads) t.join();
    return 1;
  }
  auto start = Clock::now() + std::chrono::milliseconds(200);
  auto end = start + std::chrono::milliseconds(static_cast<long>(s.seconds * 1000));
  std::mt19937 rng(12345);
  for (auto& p : players) p->begin(start, end, rng);
  // The client's threads keep going 5 s past the end, for replies still on their way.
  threads.emplace_back([&] {
    std::this_thread::sleep_until(end + std::chrono::seconds(5));
    ioc.stop();
  });
  if (s.report_every > 0) {
    threads.emplace_back([&] {
      auto next = start;
      while ((next += std::chrono::milliseconds(static_cast<long>(s.report_every * 1000))) <= end) {
        std::this_thread::sleep_until(next);
        std::vector<double> v[2];
        {
          std::lock_guard l(stats.mutex);
          for (int k = 0; k < 2; ++k) v[k].swap(stats.interval[k]);
        }
        double t = std::chrono::duration<double>(next - start).count();
        std::printf("  t=%5.0fs GET %7.0f/s p99 %6.2f ms | PUT %7.0f/s p99 %6.2f ms", t,
                    static_cast<double>(v[0].size()) / s.report_every, percentile(v[0], 0.99),
                    static_cast<double>(v[1].size()) / s.report_every, percentile(v[1], 0.99));
        if (s.server_pid) std::printf(" | server RSS %ld KiB", rss_kib(s.server_pid));
        std::printf("\n");
        std::fflush(stdout);
      }
    });
  }
  for (auto& t : threads) t.join();
  ioc.stop();
  // Requests still waiting 5 s after the end were never answered: each one is missed.
  long unanswered[2] = {0, 0};
  for (const auto& p : players)
    for (std::size_t i = 0; i < p->unanswered(); ++i) unanswered[p->unanswered_kind(i)]++;

  double secs = s.seconds;
  std::printf("%-8s %-8s N=%-5d %5.0fs", s.label.c_str(), s.mode.c_str(), s.players, secs);
  const char* names[] = {"GET", "PUT"};
  for (int k = 0; k < 2; ++k) {
    auto& v = stats.ms[k];
    if (v.empty() && stats.errors[k] == 0) continue;
    double p50 = percentile(v, 0.50), p99 = percentile(v, 0.99);
    double max = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    std::printf(" | %s %7.0f/s missed %ld p50 %6.2f ms p99 %7.2f ms max %7.1f ms", names[k],
                static_cast<double>(v.size()) / secs, stats.errors[k] + unanswered[k], p50, p99, max);
  }
  std::printf("\n");
  return 0;
}
