// Connections that hold descriptors without sending requests: the cap answers 503 or makes room
// by closing the oldest idle keep-alive connection, heads and bodies that trickle in and
// connections that never send are cut off, and running out of descriptors neither spins nor
// stops the connections that are open.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/server_process.h"

namespace dd::test {
namespace {

// Returns a blocking loopback socket that the caller must close, or -1 when the connection is
// refused. Success means only that the kernel finished the handshake: the server may not have
// accepted the connection yet, which is why the tests pause after opening several.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What the server sends within `ms` (until it closes or goes quiet); "" for nothing.
std::string read_for(int fd, int ms, bool* closed = nullptr) {
  std::string out;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  if (closed) *closed = false;
  // A peer that stays open keeps this loop running for the whole `ms`, even after a full reply has
  // come. Only a close ends it early, so the time given is also the time a test spends here.
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 50 ms brings the loop back to its deadline check; a blocking recv on a
    // silent peer would never return to it.
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed.
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string get_request(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// CPU seconds the process has used (user + system).
double cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field is the command name in parentheses, which may itself hold spaces or
  // parentheses. Splitting at the last one and skipping ") " lands on field 3.
  std::size_t close_paren = text.rfind(')');
  std::istringstream rest(text.substr(close_paren + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields keep their numbers from the proc documentation, so counting starts at 3; 14 and 15 are
  // user and system time in clock ticks. With 100 ticks a second, 120 + 30 ticks give 1.5 seconds.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(Connections, BeyondTheCapNewOnesGet503AndTheOpenOnesAreServed) {
  ServerOptions options;
  options.extra_args = {"--max-connections", "4"};
  ServerProcess server(options);
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(connect_to(server.port()));
  // Gives the server time to accept all four, so that the next connection is the one over the cap.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int extra = connect_to(server.port());
  ASSERT_GE(extra, 0);
  bool closed = false;
  std::string reply = read_for(extra, 2000, &closed);
  // No request was sent on this connection: the 503 has to come unprompted, followed by the close.
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
  EXPECT_TRUE(closed);
  ::close(extra);
  // An open connection is still answered.
  std::string req = get_request("/db/.json");
  ::send(idle[0], req.data(), req.size(), 0);
  // The request carries no token, so 401 is the normal answer and proves that it was handled.
  EXPECT_NE(read_for(idle[0], 2000).find("HTTP/1.1 401"), std::string::npos);
  for (int fd : idle) ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(http_request("GET", server.db_url("", server.admin_query())).status, 200) << "room again once they close";
}

// Sends `text` one byte every `gap_ms` until it is sent, the server closes, or `stop` passes.
// Returns the milliseconds from the first byte to the close, or -1 when the server did not close.
long long trickle(int fd, const std::string& text, int gap_ms, std::chrono::steady_clock::time_point stop) {
  const auto first = std::chrono::steady_clock::now();
  for (std::size_t i = 0; std::chrono::steady_clock::now() < stop; ++i) {
    if (i < text.size() && ::send(fd, &text[i], 1, MSG_NOSIGNAL) != 1) break;  // closed meanwhile
    bool closed = false;
    read_for(fd, gap_ms, &closed);
    if (closed) break;
    if (std::chrono::steady_clock::now() >= stop) return -1;
  }
  if (std::chrono::steady_clock::now() >= stop) return -1;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first).count();
}

// A request head long enough to trickle for as long as any case below needs.
std::string long_head() { return "GET /db/.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(200, 'a') + "\r\n\r\n"; }

TEST(Connections, SlowAndSilentConnectionsAreClosedWithinTheirTimeouts) {
  ServerOptions options;
  options.extra_args = {"--head-timeout", "1", "--body-timeout", "2"};
  ServerProcess server(options);
  struct Case {
    const char* what;
    bool answer_one_first;  // a keep-alive connection that has been answered once
    std::string at_once;    // sent first, whole
    std::string trickled;   // then one byte every 100 ms; both "" = silent
    long long closed_after_ms, closed_within_ms;  // since the first trickled byte; -1 = stays open 3.5 s
  };
  const std::string body_head = "PUT /db/x.json HTTP/1.1\r\nHost: 1\r\nContent-Length: 100\r\n\r\n";
  const Case cases[] = {
      {"a head trickled in is cut off the head timeout after its first byte", false, "", long_head(), 900, 2400},
      {"the same on a keep-alive connection's next request", true, "", long_head(), 900, 2400},
      {"a connection that never sends is closed the head timeout after it opened", false, "", "", 900, 2400},
      {"a body trickled in is cut off the body timeout after its head", false, body_head, std::string(100, '1'), 1900,
       3400},
      {"an idle keep-alive connection waits longer than the head timeout", true, "", "", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    if (c.answer_one_first) {
      const std::string req = get_request("/db/.json");
      ::send(fd, req.data(), req.size(), 0);
      ASSERT_NE(read_for(fd, 500).find("HTTP/1.1 401"), std::string::npos);
    }
    if (!c.at_once.empty()) ::send(fd, c.at_once.data(), c.at_once.size(), 0);
    const long long ms = trickle(fd, c.trickled, 100, std::chrono::steady_clock::now() + std::chrono::milliseconds(3500));
    if (c.closed_within_ms < 0) {
      EXPECT_EQ(ms, -1) << "closed after " << ms << " ms";
      const std::string req = get_request("/db/.json");
      ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
      EXPECT_NE(read_for(fd, 1000).find("HTTP/1.1 401"), std::string::npos) << "and is still served";
    } else {
      EXPECT_GE(ms, c.closed_after_ms) << "-1: still open after 3.5 s";
      EXPECT_LE(ms, c.closed_within_ms);
    }
    ::close(fd);
  }
}

TEST(Connections, TricklingHeadsAtTheCapDoNotLockNewClientsOut) {
  constexpr int kCap = 50;
  ServerOptions options;
  options.access_log = false;
  options.extra_args = {"--max-connections", std::to_string(kCap), "--head-timeout", "2"};
  ServerProcess server(options);
  std::vector<int> slow;
  for (int i = 0; i < kCap; ++i) slow.push_back(connect_to(server.port()));
  // Every slow connection sends one more byte of its head each 500 ms, for 6 s.
  std::atomic<bool> done{false};
  std::thread drip([&] {
    const std::string head = long_head();
    for (std::size_t i = 0; i < head.size() && !done; ++i) {
      for (int fd : slow) ::send(fd, &head[i], 1, MSG_NOSIGNAL);
      for (int k = 0; k < 10 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(http_request("GET", server.db_url("", server.admin_query())).status, 503) << "the cap is full";
  std::this_thread::sleep_for(std::chrono::milliseconds(2700));
  EXPECT_EQ(http_request("GET", server.db_url("", server.admin_query())).status, 200)
      << "the trickling heads are cut off two seconds after their first byte";
  done = true;
  drip.join();
  for (int fd : slow) ::close(fd);
}

TEST(Connections, AtTheCapTheOldestIdleKeepAliveConnectionMakesRoom) {
  ServerOptions options;
  options.extra_args = {"--max-connections", "3"};
  ServerProcess server(options);
  const std::string req = get_request("/db/.json");
  // Opens a connection and has one request answered on it; -1 when it was not answered.
  auto answered_once = [&] {
    int fd = connect_to(server.port());
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    if (read_for(fd, 500).find("HTTP/1.1 401") == std::string::npos) {
      ::close(fd);
      return -1;
    }
    return fd;
  };
  std::vector<int> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(answered_once());
    ASSERT_GE(open.back(), 0);
  }
  // Each new client, which stays open, takes the place of the connection idle longest.
  for (int i = 0; i < 2; ++i) {
    const int fresh = answered_once();
    EXPECT_GE(fresh, 0) << "new client " << i << " is served";
    bool closed = false;
    read_for(open[static_cast<std::size_t>(i)], 500, &closed);
    EXPECT_TRUE(closed) << "connection " << i << " was the oldest idle one";
    if (fresh >= 0) open.push_back(fresh);
  }
  ::send(open[2], req.data(), req.size(), MSG_NOSIGNAL);
  EXPECT_NE(read_for(open[2], 1000).find("HTTP/1.1 401"), std::string::npos) << "a newer idle one is kept";
  for (int fd : open) ::close(fd);
}

TEST(Connections, RunningOutOfDescriptorsNeitherSpinsNorStopsOpenConnections) {
#ifdef DD_SANITIZE_BUILD
  // The undefined-behaviour check of an object's type reads it through a pipe, which cannot be
  // made once the server has taken every descriptor: it then reports boost's error categories as
  // objects of no type. The plain build runs this test.
  GTEST_SKIP() << "needs descriptors for the sanitizers' own checks";
#endif
  // The server runs with 64 descriptors and is told it may keep 1,000 connections.
  auto dir = std::filesystem::temp_directory_path() / ("droplane-fd-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto wrapper = dir / "server.sh";
  std::ofstream(wrapper) << "#!/bin/sh\nulimit -n 64\nexec " << server_binary() << " \"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  ::setenv("DROPLANE_SERVER_BIN", wrapper.c_str(), 1);
  ServerOptions options;
  options.extra_args = {"--max-connections", "1000", "--access-log", "off"};
  ServerProcess server(options);
  ::unsetenv("DROPLANE_SERVER_BIN");
  int first = connect_to(server.port());
  std::vector<int> flood;
  for (int i = 0; i < 100; ++i) flood.push_back(connect_to(server.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double before = cpu_seconds(server.pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  double used = cpu_seconds(server.pid()) - before;
  EXPECT_LT(used, 0.5) << "the accept loop must not spin while no descriptor is free";
  std::string req = get_request("/db/.json");
  ::send(first, req.data(), req.size(), 0);
  EXPECT_NE(read_for(first, 3000).find("HTTP/1.1 401"), std::string::npos) << "an open connection is still served";
  for (int fd : flood) ::close(fd);
  ::close(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(http_request("GET", server.db_url("", server.admin_query())).status, 200) << "new clients are served again";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dd::test
