// Connections that hold descriptors without sending requests: the cap answers 503, a head
// that trickles in is cut off, and running out of descriptors neither spins nor stops the
// connections that are open.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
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
  std::size_t close_paren = text.rfind(')');
  std::istringstream rest(text.substr(close_paren + 2));
  std::string field;
  long long utime = 0, stime = 0;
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
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int extra = connect_to(server.port());
  ASSERT_GE(extra, 0);
  bool closed = false;
  std::string reply = read_for(extra, 2000, &closed);
  EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
  EXPECT_TRUE(closed);
  ::close(extra);
  // An open connection is still answered.
  std::string req = get_request("/db/.json");
  ::send(idle[0], req.data(), req.size(), 0);
  EXPECT_NE(read_for(idle[0], 2000).find("HTTP/1.1 401"), std::string::npos);
  for (int fd : idle) ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(http_request("GET", server.db_url("", server.admin_query())).status, 200) << "room again once they close";
}

TEST(Connections, AHeadThatDoesNotArriveInTimeClosesTheConnection) {
  ServerOptions options;
  options.extra_args = {"--head-timeout", "1"};
  ServerProcess server(options);
  int slow = connect_to(server.port()), quiet = connect_to(server.port());
  const std::string start = "GET /db/.json HTTP/1.1\r\nHost: 1";  // and then nothing
  ::send(slow, start.data(), start.size(), 0);
  bool closed = false;
  read_for(slow, 3000, &closed);
  EXPECT_TRUE(closed) << "a begun head is cut off after the head timeout";
  read_for(quiet, 1500, &closed);
  EXPECT_FALSE(closed) << "an idle keep-alive connection waits for the idle timeout";
  std::string req = get_request("/db/.json");
  ::send(quiet, req.data(), req.size(), 0);
  EXPECT_NE(read_for(quiet, 2000).find("HTTP/1.1 401"), std::string::npos);
  ::close(slow);
  ::close(quiet);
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
