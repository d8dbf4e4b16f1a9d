// droplane-bench-streams: event streams fanned out by one droplane-server on a loopback port.
// Opens N streams (GET with "Accept: text/event-stream"), each listening to one of G paths, all
// read by one epoll thread; writers then replace a leaf under those paths at a fixed rate for a
// fixed time, so every write reaches N/G streams. Reports, for a baseline of 100 streams and for
// N: events delivered against expected (lost, doubled), the delay from a write being sent and
// from its acknowledgement to its event being read (p50, p99, max), and the server's RSS before
// the streams, with them open and after the fan-out.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Options {
  int streams = 10'000;
  int baseline = 100;  // 0 = no baseline run
  int paths = 50;
  double rate = 50;     // writes a second, all writers together
  double seconds = 10;  // how long the writers write
  int writers = 4;      // connections the writes are spread over, so a slow commit delays no schedule
};

const char* kUsage =
    "usage: droplane-bench-streams [--streams N] [--baseline N] [--paths G] [--rate W] [--seconds S] [--writers K]\n"
    "Starts droplane-server on 127.0.0.1 (DROPLANE_SERVER_BIN names another binary), opens N event\n"
    "streams (default 10000) spread over G listened paths (default 50), read by one epoll thread, and\n"
    "writes W changes a second (default 50) for S seconds (default 10) over K keep-alive connections\n"
    "(default 4), each change reaching N/G streams. A baseline run with N = 100 (--baseline, 0 = none)\n"
    "comes first. Prints events delivered / lost / doubled, the delay p50/p99/max from a write's\n"
    "sending and from its acknowledgement to its event's arrival, and the server's RSS before the\n"
    "streams, with them open and after the fan-out. Exits 1 when an event was lost or doubled or a\n"
    "stream could not be opened. Raises its descriptor limit to the hard limit (the server raises its own).\n";

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

long rss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int connect_loopback(int port, bool blocking) {
  const int fd = socket(AF_INET, SOCK_STREAM | (blocking ? 0 : SOCK_NONBLOCK) | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// ---- the streams: one epoll thread reads them all ----------------------------------------------

// One event read: which write it carried and when its bytes came off the socket.
struct Arrival {
  int stream;
  int write;
  Clock::time_point at;
};

struct Stream {
  int fd = -1;
  int group = 0;
  bool head_done = false, first_put = false, ended = false;
  std::string raw;   // bytes not yet decoded from the chunked body
  std::string text;  // decoded body not yet cut into events
};

class StreamReader {
 public:
  StreamReader(int port, std::string secret, int streams, int paths)
      : port_(port), secret_(std::move(secret)), paths_(paths), streams_(static_cast<std::size_t>(streams)) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (std::size_t i = 0; i < streams_.size(); ++i) streams_[i].group = static_cast<int>(i) % paths;
    thread_ = std::thread([this] { run(); });
  }
  ~StreamReader() {
    stop();
    for (Stream& s : streams_)
      if (s.fd >= 0) close(s.fd);
    close(epoll_);
  }

  /// Waits until every stream has its first put (or failed); false at the timeout.
  bool wait_open(double timeout_s) {
    const auto until = Clock::now() + std::chrono::duration<double>(timeout_s);
    while (Clock::now() < until) {
      if (settled_.load() == static_cast<int>(streams_.size())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  /// Events carrying writes read so far.
  std::size_t arrivals_so_far() const { return arrival_count_.load(); }
  /// Stops the reading thread; the figures below are read after it.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<Arrival>& arrivals() const { return arrivals_; }
  int failed_opens() const { return failed_opens_; }
  int ended_by_server() const { return ended_by_server_; }
  int unexpected_events() const { return unexpected_; }
  const std::vector<Stream>& streams() const { return streams_; }

 private:
  // Keeps a bounded number of streams opening at once, so the server's accept queue never overflows.
  void open_more() {
    while (next_ < streams_.size() && opening_ < 256) {
      Stream& s = streams_[next_];
      s.fd = connect_loopback(port_, false);
      if (s.fd < 0) {
        ++failed_opens_;
        ++settled_;
        ++next_;
        continue;
      }
      epoll_event ev{};
      ev.events = EPOLLOUT;
      ev.data.u64 = next_;
      epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &ev);
      ++opening_;
      ++next_;
    }
  }

  void fail(Stream& s, bool while_opening) {
    if (s.ended) return;
    s.ended = true;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
    if (while_opening) {
      ++failed_opens_;
      --opening_;
      ++settled_;
    } else {
      ++ended_by_server_;
    }
  }

  void run() {
    std::vector<epoll_event> events(1024);
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      open_more();
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 10);
      const auto now = Clock::now();
      for (int i = 0; i < n; ++i) {
        const std::size_t index = events[i].data.u64;
        Stream& s = streams_[index];
        if (events[i].events & EPOLLOUT) {
          int error = 0;
          socklen_t len = sizeof error;
          getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len);
          const std::string request = "GET /db/bench/g" + std::to_string(s.group) + ".json?auth=" + secret_ +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
          if (error != 0 || !send_all(s.fd, request)) {
            fail(s, true);
            continue;
          }
          epoll_event ev{};
          ev.events = EPOLLIN;
          ev.data.u64 = index;
          epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &ev);
          continue;
        }
        for (;;) {
          const ssize_t got = recv(s.fd, buffer.data(), buffer.size(), 0);
          if (got > 0) {
            s.raw.append(buffer.data(), static_cast<std::size_t>(got));
            if (static_cast<std::size_t>(got) < buffer.size()) break;
            continue;
          }
          if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
          fail(s, !s.first_put);
          break;
        }
        if (!s.ended) take(static_cast<int>(index), s, now);
      }
    }
  }

  // Decodes the head and the chunks that have arrived and records their events.
  void take(int index, Stream& s, Clock::time_point now) {
    if (!s.head_done) {
      const std::size_t end = s.raw.find("\r\n\r\n");
      if (end == std::string::npos) return;
      if (s.raw.compare(0, 12, "HTTP/1.1 200") != 0) return fail(s, true);
      s.raw.erase(0, end + 4);
      s.head_done = true;
    }
    for (;;) {
      const std::size_t line = s.raw.find("\r\n");
      if (line == std::string::npos) break;
      const std::size_t size = std::strtoul(s.raw.c_str(), nullptr, 16);
      if (s.raw.size() < line + 2 + size + 2) break;
      if (size == 0) return fail(s, !s.first_put);
      s.text.append(s.raw, line + 2, size);
      s.raw.erase(0, line + 2 + size + 2);
    }
    for (;;) {
      const std::size_t end = s.text.find("\n\n");
      if (end == std::string::npos) break;
      const std::string block = s.text.substr(0, end + 1);
      s.text.erase(0, end + 2);
      event(index, s, block, now);
    }
  }

  void event(int index, Stream& s, const std::string& block, Clock::time_point now) {
    const std::size_t nl = block.find('\n');
    const std::string name = block.substr(0, nl);
    const std::string data = block.rfind("data: ", nl + 1) == nl + 1 ? block.substr(nl + 7, block.size() - nl - 8) : "";
    if (name == "event: keep-alive") return;
    if (name != "event: put") {
      ++unexpected_;
      return;
    }
    if (!s.first_put) {
      s.first_put = true;
      --opening_;
      ++settled_;
      return;
    }
    // A change is a put of the one leaf the writers replace: {"path":"/w","data":<write>}.
    const json message = json::parse(data, nullptr, false);
    if (!message.is_object() || message.value("path", "") != "/w" || !message["data"].is_number_integer()) {
      ++unexpected_;
      return;
    }
    arrivals_.push_back({index, message["data"].get<int>(), now});
    ++arrival_count_;
  }

  const int port_;
  const std::string secret_;
  const int paths_;
  int epoll_ = -1;
  std::vector<Stream> streams_;
  std::size_t next_ = 0;
  int opening_ = 0, failed_opens_ = 0, ended_by_server_ = 0, unexpected_ = 0;
  std::atomic<int> settled_{0};
  std::atomic<std::size_t> arrival_count_{0};
  std::vector<Arrival> arrivals_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---- the writers ---------------------------------------------------------------------------------

struct WriteRecord {
  Clock::time_point sent, acked;
  int status = 0;  // 0: no reply
};

// A blocking HTTP/1.1 request on a keep-alive connection; the reply's status (0 when it broke).
int request_on(int fd, const std::string& request) {
  if (!send_all(fd, request)) return 0;
  std::string in;
  char buffer[4096];
  for (;;) {
    const std::size_t end = in.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      const std::size_t at = in.find("Content-Length: ");
      if (at != std::string::npos && at < end) length = std::strtoul(in.c_str() + at + 16, nullptr, 10);
      if (in.size() >= end + 4 + length) return std::atoi(in.c_str() + 9);
    }
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    in.append(buffer, static_cast<std::size_t>(n));
  }
}

// Write k goes out at start + k / rate on writer k % writers, to path group k % paths.
std::vector<WriteRecord> write_changes(int port, const std::string& secret, const Options& o) {
  const int total = static_cast<int>(std::lround(o.rate * o.seconds));
  std::vector<WriteRecord> records(static_cast<std::size_t>(total));
  const auto start = Clock::now() + std::chrono::milliseconds(50);
  std::vector<std::thread> threads;
  for (int w = 0; w < o.writers; ++w) {
    threads.emplace_back([&, w] {
      const int fd = connect_loopback(port, true);
      for (int k = w; k < total; k += o.writers) {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k / o.rate)));
        const std::string body = std::to_string(k);
        const std::string request = "PUT /db/bench/g" + std::to_string(k % o.paths) + "/w.json?auth=" + secret +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body;
        WriteRecord& r = records[static_cast<std::size_t>(k)];
        r.sent = Clock::now();
        r.status = fd >= 0 ? request_on(fd, request) : 0;
        r.acked = Clock::now();
      }
      if (fd >= 0) close(fd);
    });
  }
  for (auto& t : threads) t.join();
  return records;
}

// ---- one run -------------------------------------------------------------------------------------

struct Percentiles {
  double p50 = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> v) {
  Percentiles p;
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
  p.p50 = at(0.50);
  p.p99 = at(0.99);
  p.max = v.back();
  return p;
}

// Runs one server with `streams` streams; true when every event arrived exactly once.
bool run(int streams, const Options& o) {
  dd::test::ServerOptions so;
  so.admin_secret = "bench-streams-secret";
  so.access_log = false;
  dd::test::ServerProcess server(so);
  const int paths = std::min(o.paths, streams);
  std::printf("%d streams on %d paths (%d per write), %.0f writes/s for %.0f s over %d connections\n", streams, paths,
              streams / paths, o.rate, o.seconds, o.writers);
  const long rss_before = rss_kib(server.pid());

  StreamReader reader(server.port(), so.admin_secret, streams, paths);
  const auto t_open = Clock::now();
  const bool opened = reader.wait_open(120);
  const double open_s = ms_between(t_open, Clock::now()) / 1000;
  const long rss_open = rss_kib(server.pid());
  if (!opened || reader.failed_opens() > 0) {
    std::printf("  streams: %d failed to open%s\n", reader.failed_opens(), opened ? "" : ", the rest not open after 120 s");
    return false;
  }
  std::printf("  opened %d streams in %.2f s (each up to its first put)\n", streams, open_s);

  const std::vector<WriteRecord> writes = write_changes(server.port(), so.admin_secret, o);
  std::size_t expected = 0;
  int acked = 0;
  std::vector<double> ack_ms;
  for (std::size_t k = 0; k < writes.size(); ++k) {
    if (writes[k].status != 200) continue;
    ++acked;
    ack_ms.push_back(ms_between(writes[k].sent, writes[k].acked));
    const int group = static_cast<int>(k) % paths;
    expected += static_cast<std::size_t>(streams / paths + (group < streams % paths ? 1 : 0));
  }
  // The last events may still be on their way: wait for them, a few seconds at most.
  const auto drain_until = Clock::now() + std::chrono::seconds(5);
  while (reader.arrivals_so_far() < expected && Clock::now() < drain_until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // anything doubled late
  const long rss_after = rss_kib(server.pid());
  reader.stop();

  // Each stream must hear each acknowledged write of its path once, and nothing else. A stream's
  // path has every paths-th write: one mark each.
  const std::size_t per_stream = writes.size() / static_cast<std::size_t>(paths) + 1;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(streams) * per_stream, 0);
  std::vector<double> from_send, from_ack;
  std::size_t doubled = 0, stray = 0;
  for (const Arrival& a : reader.arrivals()) {
    const auto k = static_cast<std::size_t>(a.write);
    if (a.write < 0 || k >= writes.size() || writes[k].status != 200 || a.write % paths != a.stream % paths) {
      ++stray;
      continue;
    }
    auto& count = seen[static_cast<std::size_t>(a.stream) * per_stream + k / static_cast<std::size_t>(paths)];
    if (count++ > 0) {
      ++doubled;
      continue;
    }
    from_send.push_back(ms_between(writes[k].sent, a.at));
    from_ack.push_back(ms_between(writes[k].acked, a.at));
  }
  const std::size_t delivered = from_send.size();
  const std::size_t lost = expected - std::min(expected, delivered);
  const Percentiles ack = percentiles(ack_ms), send = percentiles(from_send), after_ack = percentiles(from_ack);
  std::printf("  writes: %d of %zu acknowledged; acknowledgement p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", acked,
              writes.size(), ack.p50, ack.p99, ack.max);
  std::printf("  events: %zu delivered of %zu expected, %zu lost, %zu doubled, %zu stray, %d other events, %d streams ended by the server\n",
              delivered, expected, lost, doubled, stray, reader.unexpected_events(), reader.ended_by_server());
  std::printf("  delay from the write sent:         p50 %7.2f ms, p99 %7.2f ms, max %7.2f ms\n", send.p50, send.p99, send.max);
  std::printf("  delay from its acknowledgement:    p50 %7.2f ms, p99 %7.2f ms, max %7.2f ms  (negative: before the ack)\n",
              after_ack.p50, after_ack.p99, after_ack.max);
  std::printf("  server RSS: %.1f MiB before the streams, %.1f MiB with them open (%.1f KiB a stream), %.1f MiB after the fan-out\n",
              rss_before / 1024.0, rss_open / 1024.0, static_cast<double>(rss_open - rss_before) / streams, rss_after / 1024.0);
  std::fflush(stdout);
  return acked == static_cast<int>(writes.size()) && lost == 0 && doubled == 0 && stray == 0 &&
         reader.unexpected_events() == 0 && reader.ended_by_server() == 0;
}

std::optional<double> number_after(int& i, int argc, char** argv) {
  if (i + 1 >= argc) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(argv[++i], &end);
  if (!end || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const std::optional<double> v = number_after(i, argc, argv);
    const bool whole = v && *v == std::floor(*v);
    if (a == "--streams" && whole && *v >= 1) o.streams = static_cast<int>(*v);
    else if (a == "--baseline" && whole && *v >= 0) o.baseline = static_cast<int>(*v);
    else if (a == "--paths" && whole && *v >= 1) o.paths = static_cast<int>(*v);
    else if (a == "--rate" && v && *v > 0 && *v <= 10'000) o.rate = *v;
    else if (a == "--seconds" && v && *v > 0 && *v <= 600) o.seconds = *v;
    else if (a == "--writers" && whole && *v >= 1 && *v <= 64) o.writers = static_cast<int>(*v);
    else {
      std::fprintf(stderr, "droplane-bench-streams: bad argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // One descriptor per stream here; the server, a child, raises its own limit the same way.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  const int most = std::max(o.streams, o.baseline);
  if (files.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(most) + 100 > files.rlim_cur) {
    std::fprintf(stderr, "droplane-bench-streams: %d streams need more descriptors than the hard limit (%llu) allows\n",
                 most, static_cast<unsigned long long>(files.rlim_cur));
    return 2;
  }
  bool ok = true;
  try {
    if (o.baseline > 0) ok = run(o.baseline, o) && ok;
    ok = run(o.streams, o) && ok;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "droplane-bench-streams: %s\n", e.what());
    return 1;
  }
  return ok ? 0 : 1;
}
