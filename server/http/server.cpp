#include "server/http/server.h"

#include <sched.h>
#include <sys/resource.h>

#include <atomic>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cstdio>
#include <deque>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace dd::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Decodes %XX escapes of `in` into `out`, copying the runs between them whole.
bool decode_into(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t done = 0;
  for (;;) {
    const std::size_t pct = in.find('%', done);
    if (pct == std::string_view::npos) {
      out.append(in.substr(done));
      return true;
    }
    out.append(in.substr(done, pct - done));
    if (pct + 2 >= in.size()) return false;
    int hi = hex(in[pct + 1]), lo = hex(in[pct + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    done = pct + 3;
  }
}

}  // namespace

namespace {

int default_threads() {
  cpu_set_t set;
  int cores = 2;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  return std::max(2, std::min(8, cores));
}

}  // namespace

bool parse_request_target(const std::string& target, HttpRequest& req) {
  const std::string_view all(target);
  const auto q = all.find('?');
  if (!decode_into(all.substr(0, q), req.path)) return false;
  if (q == std::string_view::npos) return true;
  const std::string_view query = all.substr(q + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view pair = query.substr(start, amp - start);
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      std::string name, value;
      if (!decode_into(pair.substr(0, eq), name)) return false;
      if (eq != std::string_view::npos && !decode_into(pair.substr(eq + 1), value)) return false;
      req.query.emplace(std::move(name), std::move(value));
    }
    start = amp + 1;
  }
  return true;
}

// Connections the descriptor limit leaves room for, keeping some for the database, the logs and
// the accept that answers 503.
int connections_allowed_by_descriptors() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1 << 20;
  const long long limit = static_cast<long long>(files.rlim_cur);
  return static_cast<int>(std::max<long long>(1, limit - std::min<long long>(64, limit / 4)));
}

class HttpConnection;
class ConnectionStream;

// One I/O thread with its own io_context: a connection lives on one worker for its whole life,
// so its handlers never run at once and need no strand, and the workers share no queue.
struct Worker {
  asio::io_context ioc{1};
  asio::steady_timer sweep{ioc};
  std::vector<std::weak_ptr<HttpConnection>> sessions;  // for the sweep; touched on this worker only
};

// Keep-alive connections waiting for their next request, across all workers, oldest first: at
// the connection cap a new client takes the place of the one idle longest.
class IdleConnections {
 public:
  /// Adds `connection`; the ticket removes it again.
  std::uint64_t add(std::weak_ptr<HttpConnection> connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    by_age_.emplace(next_, std::move(connection));
    return next_++;
  }
  void remove(std::uint64_t ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    by_age_.erase(ticket);
  }
  /// The connection idle longest, taken off the list; null when none is left.
  std::shared_ptr<HttpConnection> take_oldest() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!by_age_.empty()) {
      auto connection = by_age_.begin()->second.lock();
      by_age_.erase(by_age_.begin());
      if (connection) return connection;
    }
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::weak_ptr<HttpConnection>> by_age_;  // tickets grow, so the first is the oldest
  std::uint64_t next_ = 1;
};

struct HttpServer::Impl {
  Impl(const Router& r, HttpServerOptions o) : router(r), options(std::move(o)) {
    max_connections = options.max_connections > 0 ? options.max_connections : connections_allowed_by_descriptors();
  }

  // Each worker's io_context holds a few descriptors: this can fail when they are short.
  bool make_workers(std::string* error) {
    try {
      const int n = options.threads > 0 ? options.threads : default_threads();
      for (int i = 0; i < n; ++i) workers.push_back(std::make_unique<Worker>());
      acceptor.emplace(workers[0]->ioc);
      accept_pause.emplace(workers[0]->ioc);
      return true;
    } catch (const std::exception& e) {
      if (error) *error = std::string("cannot start the I/O threads: ") + e.what();
      return false;
    }
  }

  const Router& router;
  HttpServerOptions options;
  // Connections left in the workers' and the pool's queues at the end count themselves out and
  // leave the idle list as they go: both outlive them.
  std::atomic<int> open_connections{0};
  IdleConnections idle;
  std::vector<std::unique_ptr<Worker>> workers;
  // Work left queued here at a stop holds connections of the workers: the pool is destroyed first.
  asio::thread_pool blocking{static_cast<std::size_t>(options.blocking_threads > 0 ? options.blocking_threads : 32)};
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_pause;  // waits out a moment without free descriptors
  std::size_t next_worker = 0;                     // the acceptor's, round robin
  int bound_port = 0;
  int max_connections = 0;
  std::atomic<int> in_flight{0};  // repliers of asynchronous handlers still held somewhere
  std::atomic<bool> stopping{false};  // set by stop(): connections close instead of reading on

  void accept();
  void refuse_busy(tcp::socket socket);
  void sweep(Worker& worker);
};

namespace {

using Clock = std::chrono::steady_clock;

// One request started by an asynchronous handler, for as long as anything holds its replier.
struct InFlight {
  explicit InFlight(std::atomic<int>& count) : count_(count) { ++count_; }
  ~InFlight() { --count_; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  std::atomic<int>& count_;
};

// The status line's words for `status`.
std::string_view reason_of(int status) {
  auto text = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  return text.empty() ? std::string_view("Unknown") : std::string_view(text.data(), text.size());
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, HttpServer::Impl& server, Worker& worker)
      : socket_(std::move(socket)), server_(server), worker_(worker) {
    ++server_.open_connections;
  }
  ~HttpConnection() {
    if (idle_ticket_ != 0) server_.idle.remove(idle_ticket_);
    --server_.open_connections;
  }

  void start() {
    beast::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    auto ep = socket_.remote_endpoint(ec);
    if (!ec) peer_ = ep.address().to_string() + ":" + std::to_string(ep.port());
    worker_.sessions.push_back(weak_from_this());
    read();
  }

  /// The worker's sweep: a connection past its deadline is closed (its pending read or write ends).
  void expire_if_due(Clock::time_point now) {
    if (now >= deadline_) close();
  }

  /// From any thread, for a connection taken off the idle list: closes it on its own thread
  /// unless its next request has begun meanwhile.
  void give_way() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      if (self->idle_ticket_ != 0) self->close();
    });
  }

  /// The thread this connection runs on.
  asio::any_io_executor executor() { return socket_.get_executor(); }
  /// Closes at once, dropping whatever waits unsent.
  void abort() { close(); }

 private:
  // Deadlines are checked by the worker's sweep, a few times a second. A request's head must be
  // complete within the head timeout of its first byte (the first request's: of the opening),
  // and its body within the body timeout of the head: a client trickling bytes, or sending none,
  // holds a descriptor otherwise. Only a keep-alive connection between requests waits for the
  // idle timeout, and only while the connection cap has room.
  void set_deadline(int seconds) { deadline_ = Clock::now() + std::chrono::seconds(seconds); }

  void read() {
    if (server_.stopping.load()) {
      close();
      return;
    }
    parser_.emplace();
    parser_->body_limit(server_.options.max_body_bytes);
    parser_->eager(true);
    body_started_.reset();
    if (!answered_any_) {
      request_started_ = opened_;
    } else if (buffer_.size() > 0) {
      request_started_ = Clock::now();  // a pipelined request
    } else {
      request_started_.reset();
      set_deadline(server_.options.idle_timeout_s);
      idle_ticket_ = server_.idle.add(weak_from_this());
    }
    parse();
  }

  void leave_idle() {
    if (idle_ticket_ == 0) return;
    server_.idle.remove(idle_ticket_);
    idle_ticket_ = 0;
  }

  // Feeds what has arrived to the parser; reads more while the request is not complete.
  void parse() {
    beast::error_code ec;
    while (buffer_.size() > 0 && !parser_->is_done()) {
      std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == bhttp::error::need_more) {
        ec = {};
        break;
      }
      if (ec) return on_read(ec);
    }
    if (parser_->is_done()) return on_read({});
    if (!parser_->is_header_done()) {
      if (request_started_) deadline_ = *request_started_ + std::chrono::seconds(server_.options.head_timeout_s);
    } else {
      if (!body_started_) body_started_ = Clock::now();
      deadline_ = *body_started_ + std::chrono::seconds(server_.options.body_timeout_s);
    }
    constexpr std::size_t kChunk = 8192;
    if (buffer_.max_size() - buffer_.size() < kChunk) {
      on_read(buffer_.size() > 0 ? bhttp::error::header_limit : bhttp::error::buffer_overflow);
      return;
    }
    socket_.async_read_some(buffer_.prepare(kChunk), [self = shared_from_this()](beast::error_code rec, std::size_t n) {
      self->buffer_.commit(n);
      if (n > 0 && !self->request_started_) {
        self->request_started_ = Clock::now();
        self->leave_idle();
      }
      if (rec == asio::error::eof) {
        // A connection closed between requests ends quietly; one closed inside a request is malformed.
        if (!self->parser_->got_some()) return self->close();
        self->parser_->put_eof(rec);
        return self->on_read(rec ? rec : bhttp::error::partial_message);
      }
      if (rec) return self->on_read(rec);
      self->parse();
    });
  }

  void on_read(beast::error_code ec) {
    deadline_ = Clock::time_point::max();  // the request is being answered
    if (ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof || ec == asio::error::bad_descriptor) {
      close();
      return;
    }
    if (ec == bhttp::error::body_limit) {
      reply_error(413, "Request body too large; the limit is " + std::to_string(server_.options.max_body_bytes) +
                           " bytes.");
      return;
    }
    if (ec) {
      reply_error(400, "Malformed HTTP request.");
      return;
    }
    auto& msg = parser_->get();
    HttpRequest req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    req.peer = peer_;
    for (const auto& field : msg) {
      std::string name(field.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      req.headers[name] = std::string(field.value());
    }
    req.body = std::move(msg.body());
    keep_alive_ = msg.keep_alive();
    if (req.method == "OPTIONS") {
      // A browser's preflight before a PUT, PATCH or DELETE from a page of another origin.
      HttpResponse res;
      res.status = 204;
      res.headers = {{"Access-Control-Allow-Methods", "GET, PUT, POST, PATCH, DELETE, OPTIONS"},
                     {"Access-Control-Allow-Headers",
                      req.headers.count("access-control-request-headers") ? req.headers["access-control-request-headers"]
                                                                         : "Content-Type, Authorization"},
                     {"Access-Control-Max-Age", "3600"}};
      if (server_.options.log) server_.options.log(req, res, 0.0);
      send(std::move(res), false);
      return;
    }
    const bool head = req.method == "HEAD";
    const auto t0 = std::chrono::steady_clock::now();
    if (!parse_request_target(req.target, req)) {
      finish(req, json_error(400, "Malformed percent-encoding in the request address."), t0, head);
      return;
    }
    const Router::Route* route = server_.router.find(req.method, req.path);
    if (!route) {
      finish(req, json_error(404, "Not found"), t0, head);
      return;
    }
    if (route->async) {
      // Started here and answered when ready (a write, once it is durable), from whichever
      // thread finishes it; the connection reads nothing more meanwhile.
      auto shared = std::make_shared<HttpRequest>(std::move(req));
      // Counted until the last copy of the replier is gone: a stop waits until nothing outside
      // the transport (the database's queues) holds this connection any more.
      auto counted = std::make_shared<InFlight>(server_.in_flight);
      Replier reply;
      reply.send = [self = shared_from_this(), shared, t0, head, counted](HttpResponse res) {
        // On the connection's own thread (a read, or a write finished there) it goes out at once.
        asio::dispatch(self->socket_.get_executor(), [self, shared, t0, head, res = std::move(res)]() mutable {
          self->finish(*shared, std::move(res), t0, head);
        });
      };
      reply.may_wait = [self = shared_from_this(), counted](std::function<void()> work) {
        asio::post(self->server_.blocking, std::move(work));
      };
      reply.on_io = [self = shared_from_this(), counted](std::function<void()> work) {
        asio::post(self->socket_.get_executor(), std::move(work));
      };
      // A stream is not counted as under way: it lasts until its client or the server ends it.
      reply.stream = [self = shared_from_this(), shared, t0](HttpResponse head) {
        return self->open_stream(shared, t0, std::move(head));
      };
      try {
        route->async(*shared, std::move(reply));
      } catch (const std::exception&) {
        finish(*shared, json_error(500, "Internal error."), t0, head);
      }
      return;
    }
    if (req.method == "GET" || head) {
      // Reads never wait for the disk: answer on the I/O thread.
      HttpResponse res = answer(*route, req);
      finish(req, std::move(res), t0, head);
      return;
    }
    // Other handlers may wait for a commit; they run on the blocking pool so that reads on
    // other connections keep flowing while the disk works.
    asio::post(server_.blocking, [self = shared_from_this(), route, t0, req = std::move(req)]() mutable {
      HttpResponse res = self->answer(*route, req);
      asio::post(self->socket_.get_executor(), [self, t0, req = std::move(req), res = std::move(res)]() mutable {
        self->finish(req, std::move(res), t0, false);
      });
    });
  }

  HttpResponse answer(const Router::Route& route, const HttpRequest& req) {
    try {
      return route.handler(req);
    } catch (const std::exception&) {
      return json_error(500, "Internal error.");
    }
  }

  // Logs the answer with the time since the request was read, and sends it.
  void finish(const HttpRequest& req, HttpResponse res, std::chrono::steady_clock::time_point t0, bool head) {
    if (server_.options.log) {
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      server_.options.log(req, res, ms);
    }
    send(std::move(res), head);
  }

  void reply_error(int status, const std::string& text) {
    keep_alive_ = false;
    HttpResponse res = json_error(status, text);
    if (server_.options.log) {
      HttpRequest req;
      if (parser_ && parser_->is_header_done()) {
        req.method = std::string(parser_->get().method_string());
        std::string target(parser_->get().target());
        req.target = target;
        parse_request_target(target, req);
      }
      req.peer = peer_;
      server_.options.log(req, res, 0.0);
    }
    send(std::move(res), false);
  }

  // The head is written out here in one piece; the handler's headers replace the common ones
  // of the same name.
  // The status line and the headers, up to the last header's line end.
  void head_lines(const HttpResponse& res, std::string& out) const {
    out.clear();
    out += "HTTP/1.1 ";
    out += std::to_string(res.status);
    out += ' ';
    out += reason_of(res.status);
    out += "\r\n";
    auto common = [&](std::string_view name, std::string_view value) {
      for (const auto& [n, _] : res.headers)
        if (same_name(n, name)) return;
      out.append(name).append(": ").append(value).append("\r\n");
    };
    if (res.status != 204) common("Content-Type", res.content_type);
    common("Access-Control-Allow-Origin", "*");
    common("Cache-Control", "no-cache");
    for (const auto& [name, value] : res.headers) out.append(name).append(": ").append(value).append("\r\n");
    if (!keep_alive_) out += "Connection: close\r\n";
  }

  void send(HttpResponse res, bool head) {
    const bool bodiless = res.status == 204 || res.status == 304;
    std::string& out = head_;
    head_lines(res, out);
    if (bodiless) res.body.clear();
    if (res.status != 204) out.append("Content-Length: ").append(std::to_string(res.body.size())).append("\r\n");
    out += "\r\n";
    body_ = std::move(res.body);
    if (head) body_.clear();
    set_deadline(30);
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(body_)};
    asio::async_write(socket_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || !self->keep_alive_) {
        self->close();
        return;
      }
      self->answered_any_ = true;
      self->read();
    });
  }

  void close();

 public:
  // ---- the event stream: the head, then one chunk per write, on this connection's thread ----

  void stream_start(HttpResponse head, std::shared_ptr<ConnectionStream> stream) {
    stream_ = std::move(stream);
    deadline_ = Clock::time_point::max();  // a stream is never idle; its keep-alives are the hub's
    keep_alive_ = false;                   // the stream ends with the connection
    std::string text;
    head_lines(head, text);
    text += "Transfer-Encoding: chunked\r\n\r\n";
    outgoing_.push_back({std::move(text), 0});
    stream_flush();
    stream_pump();
    watch_client();
  }

  // Takes what the stream's writer wrote so far, in the order it wrote it. The writer's threads
  // post one flush per write, but handlers posted from this connection's own thread and from
  // others can run in another order than they were posted: the order of the bytes is the
  // writer's queue's, never the handlers'.
  void stream_flush();

  // `counted`: the bytes of the stream's backlog this piece carries.
  void stream_out(std::string bytes, std::size_t counted) {
    if (!stream_ || closing_) return;
    char size[20];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    std::string chunk = size;
    chunk += bytes;
    chunk += "\r\n";
    outgoing_.push_back({std::move(chunk), counted});
    stream_pump();
  }

  void stream_finish() {
    if (!stream_ || closing_) return;
    stream_flush();
    if (closing_) return;
    outgoing_.push_back({"0\r\n\r\n", 0});
    closing_ = true;
    stream_pump();
  }

 private:
  std::shared_ptr<StreamSink> open_stream(std::shared_ptr<HttpRequest> request, Clock::time_point t0, HttpResponse head);
  void stream_pump();
  // Reads while streaming only to hear the client go away (what it sends is ignored).
  void watch_client() {
    socket_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->watch_client();
    });
  }

  struct Outgoing {
    std::string text;
    std::size_t counted;  // bytes of the stream's backlog this piece carries
  };
  std::shared_ptr<ConnectionStream> stream_;  // while this connection is an event stream
  std::deque<Outgoing> outgoing_;
  bool writing_ = false, closing_ = false;
  std::array<char, 512> scratch_{};

  tcp::socket socket_;
  HttpServer::Impl& server_;
  Worker& worker_;
  beast::flat_buffer buffer_{1u << 20};  // a request head and what follows it; the body goes to the parser
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::string head_, body_;  // the reply being written
  std::string peer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  const Clock::time_point opened_ = Clock::now();
  std::optional<Clock::time_point> request_started_;  // the first byte of the request being read
  std::optional<Clock::time_point> body_started_;     // the end of its head
  std::uint64_t idle_ticket_ = 0;                     // on the idle list while not 0
  bool answered_any_ = false;
  bool keep_alive_ = true;
};

// The sink an event stream's writer holds. The backlog counts what was written after the first
// piece and has not yet gone out to the socket: a client that stops reading fills it, and its
// stream then ends. The first piece (the whole listened value) is left out, since a large value
// takes a while to reach even a client that reads, and a change meanwhile must not end its stream.
// The sink holds its connection weakly: the connection lives by its pending read and writes, so a
// server that stops with streams open frees them with its I/O threads' work. Writes wait in the
// sink's own queue, in the order they were made, until the connection's thread takes them.
class ConnectionStream : public StreamSink {
 public:
  ConnectionStream(const std::shared_ptr<HttpConnection>& connection, std::size_t backlog_limit)
      : connection_(connection), executor_(connection->executor()), limit_(backlog_limit) {}

  bool write(std::string bytes) override {
    if (ended_.load()) return false;
    auto connection = connection_.lock();
    if (!connection) {
      ended_ = true;
      return false;
    }
    const std::size_t counted = started_.exchange(true) ? bytes.size() : 0;
    if (counted > 0 && backlog_.fetch_add(counted) > limit_) {
      end_now(std::move(connection));
      return false;
    }
    {
      std::lock_guard lock(pending_mutex_);
      pending_.push_back({std::move(bytes), counted});
    }
    asio::post(executor_, [connection = std::move(connection)] { connection->stream_flush(); });
    return true;
  }
  /// The connection's: what was written since the last call, in the order it was written.
  std::deque<std::pair<std::string, std::size_t>> take() {
    std::lock_guard lock(pending_mutex_);
    return std::exchange(pending_, {});
  }
  void end() override {
    if (ended_.exchange(true)) return;
    if (auto connection = connection_.lock())
      asio::post(executor_, [connection = std::move(connection)] { connection->stream_finish(); });
  }
  bool ended() const override { return ended_.load() || connection_.expired(); }

  /// The connection's: `n` bytes of the backlog went out.
  void sent(std::size_t n) { backlog_ -= n; }
  /// The connection's: it has closed.
  void closed() { ended_ = true; }

 private:
  void end_now(std::shared_ptr<HttpConnection> connection) {
    ended_ = true;
    asio::post(executor_, [connection = std::move(connection)] { connection->abort(); });
  }

  std::weak_ptr<HttpConnection> connection_;
  const asio::any_io_executor executor_;
  const std::size_t limit_;
  std::atomic<std::size_t> backlog_{0};
  std::atomic<bool> started_{false};  // the first piece has been written
  std::atomic<bool> ended_{false};
  std::mutex pending_mutex_;
  std::deque<std::pair<std::string, std::size_t>> pending_;  // written, not yet taken: bytes, counted
};

void HttpConnection::stream_flush() {
  if (!stream_) return;
  for (auto& [bytes, counted] : stream_->take()) stream_out(std::move(bytes), counted);
}

std::shared_ptr<StreamSink> HttpConnection::open_stream(std::shared_ptr<HttpRequest> request, Clock::time_point t0,
                                                        HttpResponse head) {
  auto stream = std::make_shared<ConnectionStream>(shared_from_this(), server_.options.max_stream_backlog_bytes);
  asio::dispatch(socket_.get_executor(), [self = shared_from_this(), request, t0, stream, head = std::move(head)]() mutable {
    if (self->server_.options.log) {
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      self->server_.options.log(*request, head, ms);
    }
    self->stream_start(std::move(head), stream);
  });
  return stream;
}

void HttpConnection::stream_pump() {
  if (writing_) return;
  if (outgoing_.empty()) {
    if (closing_) close();
    return;
  }
  writing_ = true;
  asio::async_write(socket_, asio::buffer(outgoing_.front().text), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->writing_ = false;
    if (self->outgoing_.empty()) return;  // closed meanwhile
    const std::size_t counted = self->outgoing_.front().counted;
    self->outgoing_.pop_front();
    if (self->stream_) self->stream_->sent(counted);
    if (ec) return self->close();
    self->stream_pump();
  });
}

void HttpConnection::close() {
  leave_idle();
  if (stream_) {
    // The stream ends with its connection; its sink holds the connection only weakly.
    stream_->closed();
    stream_.reset();
    outgoing_.clear();
  }
  beast::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  socket_.close(ec);
}

void HttpServer::Impl::accept() {
  Worker& worker = *workers[next_worker];
  next_worker = (next_worker + 1) % workers.size();
  acceptor->async_accept(worker.ioc, [this, &worker](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors (or memory): accepting again at once would spin on the same error.
      // Pause a moment; open connections keep being served meanwhile.
      accept_pause->expires_after(std::chrono::milliseconds(100));
      accept_pause->async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    if (open_connections.load() >= max_connections) {
      // The place of an idle keep-alive connection goes to the new client (the cap may be
      // passed by one for a moment, until that one's close has run on its own thread).
      auto oldest = idle.take_oldest();
      if (!oldest) {
        refuse_busy(std::move(socket));
        accept();
        return;
      }
      oldest->give_way();
    }
    auto session = std::make_shared<HttpConnection>(std::move(socket), *this, worker);
    asio::post(worker.ioc, [session] { session->start(); });
    accept();
  });
}

// A connection beyond the limit: one 503 reply, then the connection is closed.
void HttpServer::Impl::refuse_busy(tcp::socket socket) {
  static const std::string kReply = [] {
    const std::string body = json_error(503, "Too many connections; try again shortly.").body;
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
           "Access-Control-Allow-Origin: *\r\nRetry-After: 1\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  auto s = std::make_shared<tcp::socket>(std::move(socket));
  asio::async_write(*s, asio::buffer(kReply), [s](beast::error_code, std::size_t) {
    beast::error_code ignored;
    s->shutdown(tcp::socket::shutdown_both, ignored);
    s->close(ignored);
  });
}

// Four times a second each worker closes its connections past their deadline and forgets the
// ones that have ended.
void HttpServer::Impl::sweep(Worker& worker) {
  worker.sweep.expires_after(std::chrono::milliseconds(250));
  worker.sweep.async_wait([this, &worker](beast::error_code ec) {
    if (ec) return;
    const auto now = Clock::now();
    auto& list = worker.sessions;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto session = list[i].lock();
      if (!session) continue;
      session->expire_if_due(now);
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
    }
    list.resize(kept);
    sweep(worker);
  });
}

HttpServer::HttpServer(const Router& router, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(std::string* error) {
  if (impl_->workers.empty() && !impl_->make_workers(error)) return false;
  beast::error_code ec;
  std::string host = impl_->options.host == "localhost" ? "127.0.0.1" : impl_->options.host;
  auto address = asio::ip::make_address(host, ec);
  if (ec) {
    if (error) *error = "not an IP address: " + impl_->options.host;
    return false;
  }
  tcp::endpoint ep(address, static_cast<unsigned short>(impl_->options.port));
  auto& acc = *impl_->acceptor;
  acc.open(ep.protocol(), ec);
  if (!ec) acc.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acc.bind(ep, ec);
  if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error) *error = "cannot listen on " + impl_->options.host + ":" + std::to_string(impl_->options.port) + ": " +
                        ec.message();
    return false;
  }
  impl_->bound_port = acc.local_endpoint().port();
  return true;
}

int HttpServer::port() const { return impl_->bound_port; }

void HttpServer::run(bool stop_on_signals) {
  auto& workers = impl_->workers;
  std::optional<asio::signal_set> signals;
  if (stop_on_signals) {
    signals.emplace(workers[0]->ioc, SIGINT, SIGTERM);
    signals->async_wait([this](beast::error_code ec, int) {
      if (!ec) stop();
    });
  }
  impl_->accept();
  for (auto& w : workers) impl_->sweep(*w);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < workers.size(); ++i) threads.emplace_back([w = workers[i].get()] { w->ioc.run(); });
  workers[0]->ioc.run();
  for (auto& t : threads) t.join();
  // Writes under way still call back into this server: run the workers on until the database
  // holds none of them (connections read nothing new meanwhile), then let the pool finish.
  for (auto& w : workers) w->ioc.restart();
  while (impl_->in_flight.load() > 0)
    for (auto& w : workers) w->ioc.run_for(std::chrono::milliseconds(1));
  impl_->blocking.join();
}

void HttpServer::stop() {
  impl_->stopping = true;
  asio::post(impl_->workers[0]->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor->close(ec);
    impl_->accept_pause->cancel();
    for (auto& w : impl_->workers) w->ioc.stop();
  });
}

}  // namespace dd::server
