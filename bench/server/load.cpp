// Load benchmark for droplane-server: N simulated players, each on one keep-alive connection,
// polling as the game does (a small GET every 3 s, another every 4 s, a timestamp PUT every
// 3 s). Latency counts from the moment a request was due, so a slow server cannot hide behind
// requests it delayed. "--mode saturate" instead sends small GETs back to back on N
// connections and reports the highest rate. Loopback only, bounded in time.

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
  double report_every = 0;  // seconds; 0 = only the summary
  int server_pid = 0;       // for the server's resident memory in interval reports
  std::string auth;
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

class Player : public std::enable_shared_from_this<Player> {
 public:
  Player(asio::io_context& ioc, const Settings& s, Stats& stats, int index, Clock::time_point start,
         Clock::time_point end, std::mt19937& rng)
      : strand_(asio::make_strand(ioc)), stream_(strand_), timer_(strand_), s_(s), stats_(stats), end_(end) {
    int match = index / 2;
    get3_ = "/db/bench/m" + std::to_string(match) + "/match/lastUpdate.json?" + s.auth;
    get4_ = "/db/bench/m" + std::to_string(match) + "/interaction.json?" + s.auth;
    put_ = "/db/bench/presence/p" + std::to_string(index) + ".json?" + s.auth;
    std::uniform_int_distribution<int> phase(0, 2999), phase4(0, 3999);
    t3_ = start + std::chrono::milliseconds(phase(rng));
    t4_ = start + std::chrono::milliseconds(phase4(rng));
    tp_ = start + std::chrono::milliseconds(phase(rng));
  }

  void start() {
    asio::dispatch(strand_, [self = shared_from_this()] { self->connect(); });
  }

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
                            self->connected_ = true;
                            if (!self->started_) {
                              self->started_ = true;
                              self->arm();
                            }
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
  Clock::time_point end_;
  std::string get3_, get4_, put_;
  Clock::time_point t3_, t4_, tp_;
  std::deque<Job> queue_;
  bool busy_ = false, connected_ = false, started_ = false;
  beast::flat_buffer buffer_;
  bhttp::request<bhttp::string_body> req_;
  bhttp::response<bhttp::string_body> res_;
};

// One blocking request for the setup.
int setup_request(int port, const std::string& method, const std::string& target, const std::string& body) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::error_code ec;
  stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)), ec);
  if (ec) return 0;
  bhttp::request<bhttp::string_body> req{method == "PUT" ? bhttp::verb::put : bhttp::verb::get, target, 11};
  req.set(bhttp::field::host, "127.0.0.1");
  req.body() = body;
  req.prepare_payload();
  bhttp::write(stream, req, ec);
  if (ec) return 0;
  beast::flat_buffer buf;
  bhttp::response<bhttp::string_body> res;
  bhttp::read(stream, buf, res, ec);
  return ec ? 0 : res.result_int();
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
    "       [--report-every S] [--server-pid PID]\n"
    "The admin secret comes from DROPLANE_ADMIN_SECRET.\n";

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
  if (const char* secret = std::getenv("DROPLANE_ADMIN_SECRET")) s.auth = std::string("auth=") + secret;

  // The tree the players poll: one match per two players, a presence entry each.
  std::string tree = "{";
  for (int m = 0; m < (s.players + 1) / 2; ++m) {
    if (m) tree += ',';
    tree += "\"m" + std::to_string(m) +
            "\":{\"match\":{\"lastUpdate\":1798070000000,\"playerTurn\":\"u1\",\"board\":[[0,0,0,0,0,0],[1,2,0,0,0,0]]},"
            "\"interaction\":{\"chat_P1\":{\"text\":\"hi\",\"time\":1798070000000},\"chat_P2\":{\"text\":\"\"}}}";
  }
  tree += "}";
  int st = setup_request(s.port, "PUT", "/db/bench.json?" + s.auth, tree);
  if (st != 200) {
    std::fprintf(stderr, "setup PUT failed (status %d)\n", st);
    return 1;
  }

  asio::io_context ioc;
  Stats stats;
  auto start = Clock::now() + std::chrono::milliseconds(200);
  auto end = start + std::chrono::milliseconds(static_cast<long>(s.seconds * 1000));
  std::mt19937 rng(12345);
  std::vector<std::shared_ptr<Player>> players;
  for (int i = 0; i < s.players; ++i) {
    players.push_back(std::make_shared<Player>(ioc, s, stats, i, start, end, rng));
    players.back()->start();
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < s.threads; ++t) threads.emplace_back([&] { ioc.run_for(end - Clock::now() + std::chrono::seconds(5)); });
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

  double secs = s.seconds;
  std::printf("%-8s %-8s N=%-5d %5.0fs", s.label.c_str(), s.mode.c_str(), s.players, secs);
  const char* names[] = {"GET", "PUT"};
  for (int k = 0; k < 2; ++k) {
    auto& v = stats.ms[k];
    if (v.empty() && stats.errors[k] == 0) continue;
    double p50 = percentile(v, 0.50), p99 = percentile(v, 0.99);
    double max = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    std::printf(" | %s %8.0f/s err %ld p50 %6.2f ms p99 %7.2f ms max %7.1f ms", names[k],
                static_cast<double>(v.size()) / secs, stats.errors[k], p50, p99, max);
  }
  std::printf("\n");
  return 0;
}
