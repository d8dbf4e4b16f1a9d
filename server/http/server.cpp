#include "server/http/server.h"

#include <sched.h>
#include <sys/resource.h>

#include <atomic>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace dd::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

bool percent_decode(const std::string& in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

namespace {

int default_threads() {
  cpu_set_t set;
  int cores = 2;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  return std::max(4, std::min(32, cores * 2));
}

}  // namespace

bool parse_request_target(const std::string& target, HttpRequest& req) {
  auto q = target.find('?');
  if (!percent_decode(target.substr(0, q), req.path)) return false;
  if (q == std::string::npos) return true;
  std::string query = target.substr(q + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(start, amp - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      std::string name, value;
      if (!percent_decode(pair.substr(0, eq), name)) return false;
      if (eq != std::string::npos && !percent_decode(pair.substr(eq + 1), value)) return false;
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

struct HttpServer::Impl {
  Impl(const Router& r, HttpServerOptions o)
      : router(r),
        options(std::move(o)),
        acceptor(ioc),
        accept_pause(ioc) {
    max_connections = options.max_connections > 0 ? options.max_connections : connections_allowed_by_descriptors();
  }

  const Router& router;
  HttpServerOptions options;
  asio::io_context ioc;
  // Work left queued here at a stop holds connections of ioc: the pool is destroyed first.
  asio::thread_pool blocking{static_cast<std::size_t>(options.blocking_threads > 0 ? options.blocking_threads : 32)};
  tcp::acceptor acceptor;
  asio::steady_timer accept_pause;  // waits out a moment without free descriptors
  int bound_port = 0;
  int max_connections = 0;
  std::atomic<int> open_connections{0};
  std::atomic<int> in_flight{0};  // requests started by an asynchronous handler and not yet answered
  std::atomic<bool> stopping{false};  // set by stop(): connections close instead of reading on

  void accept();
  void refuse_busy(tcp::socket socket);
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::Impl& server) : stream_(std::move(socket)), server_(server) {
    ++server_.open_connections;
  }
  ~Session() { --server_.open_connections; }

  void start() {
    beast::error_code ec;
    stream_.socket().set_option(tcp::no_delay(true), ec);
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = ep.address().to_string() + ":" + std::to_string(ep.port());
    read();
  }

 private:
  // An idle connection may wait long for its next request; once a request has begun, its head
  // must arrive within the head timeout (a client trickling bytes holds a descriptor otherwise).
  void read() {
    if (server_.stopping.load()) {
      close();
      return;
    }
    parser_.emplace();
    parser_->body_limit(server_.options.max_body_bytes);
    if (buffer_.size() > 0) {
      read_head();
      return;
    }
    stream_.expires_after(std::chrono::seconds(server_.options.idle_timeout_s));
    stream_.async_read_some(buffer_.prepare(8192), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (ec) self->on_read(ec);
      else self->read_head();
    });
  }

  void read_head() {
    stream_.expires_after(std::chrono::seconds(server_.options.head_timeout_s));
    bhttp::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->parser_->is_done()) {
        self->on_read(ec);
        return;
      }
      self->stream_.expires_after(std::chrono::seconds(self->server_.options.idle_timeout_s));
      bhttp::async_read(self->stream_, self->buffer_, *self->parser_,
                        [self](beast::error_code ec2, std::size_t) { self->on_read(ec2); });
    });
  }

  void on_read(beast::error_code ec) {
    if (ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted || ec == beast::error::timeout ||
        ec == asio::error::connection_reset || ec == asio::error::eof) {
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
      ++server_.in_flight;
      Replier reply;
      reply.send = [self = shared_from_this(), shared, t0, head](HttpResponse res) {
        --self->server_.in_flight;
        asio::post(self->stream_.get_executor(), [self, shared, t0, head, res = std::move(res)]() mutable {
          self->finish(*shared, std::move(res), t0, head);
        });
      };
      reply.may_wait = [self = shared_from_this()](std::function<void()> work) {
        asio::post(self->server_.blocking, std::move(work));
      };
      reply.on_io = [self = shared_from_this()](std::function<void()> work) {
        asio::post(self->stream_.get_executor(), std::move(work));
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
      asio::post(self->stream_.get_executor(), [self, t0, req = std::move(req), res = std::move(res)]() mutable {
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
      if (parser_) {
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

  void send(HttpResponse res, bool head) {
    auto msg = std::make_shared<bhttp::response<bhttp::string_body>>();
    msg->version(11);
    msg->result(static_cast<unsigned>(res.status));
    if (res.status != 204) msg->set(bhttp::field::content_type, res.content_type);
    msg->set(bhttp::field::access_control_allow_origin, "*");
    msg->set(bhttp::field::cache_control, "no-cache");
    for (auto& [name, value] : res.headers) msg->set(name, value);
    msg->keep_alive(keep_alive_);
    if (res.status != 204 && res.status != 304) msg->body() = std::move(res.body);
    msg->prepare_payload();
    if (head) msg->body().clear();
    stream_.expires_after(std::chrono::seconds(30));
    bhttp::async_write(stream_, *msg, [self = shared_from_this(), msg](beast::error_code ec, std::size_t) {
      if (ec || !self->keep_alive_) {
        self->close();
        return;
      }
      self->read();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  HttpServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::string peer_;
  bool keep_alive_ = true;
};

}  // namespace

void HttpServer::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors (or memory): accepting again at once would spin on the same error.
      // Pause a moment; open connections keep being served meanwhile.
      accept_pause.expires_after(std::chrono::milliseconds(100));
      accept_pause.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    if (open_connections.load() >= max_connections) refuse_busy(std::move(socket));
    else std::make_shared<Session>(std::move(socket), *this)->start();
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

HttpServer::HttpServer(const Router& router, HttpServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(options))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(std::string* error) {
  beast::error_code ec;
  std::string host = impl_->options.host == "localhost" ? "127.0.0.1" : impl_->options.host;
  auto address = asio::ip::make_address(host, ec);
  if (ec) {
    if (error) *error = "not an IP address: " + impl_->options.host;
    return false;
  }
  tcp::endpoint ep(address, static_cast<unsigned short>(impl_->options.port));
  auto& acc = impl_->acceptor;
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
  std::optional<asio::signal_set> signals;
  if (stop_on_signals) {
    signals.emplace(impl_->ioc, SIGINT, SIGTERM);
    signals->async_wait([this](beast::error_code ec, int) {
      if (!ec) stop();
    });
  }
  impl_->accept();
  int n = impl_->options.threads > 0 ? impl_->options.threads : default_threads();
  std::vector<std::thread> workers;
  for (int i = 1; i < n; ++i) workers.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : workers) t.join();
  // Writes under way still call back into this server: run the I/O loop on until each has been
  // answered (connections read nothing new meanwhile), then let the pool finish what it holds.
  if (impl_->in_flight.load() > 0) {
    impl_->ioc.restart();
    while (impl_->in_flight.load() > 0) impl_->ioc.run_for(std::chrono::milliseconds(5));
  }
  impl_->blocking.join();
}

void HttpServer::stop() {
  impl_->stopping = true;
  asio::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->ioc.stop();
  });
}

}  // namespace dd::server
