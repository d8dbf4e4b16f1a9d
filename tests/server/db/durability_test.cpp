// Acknowledged writes survive SIGKILL at a random moment, and a write is whole or absent; a stop
// in the middle of many writes ends cleanly and keeps every write it acknowledged.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/server_process.h"

namespace dd::test {
namespace {

using nlohmann::json;

TEST(Durability, AcknowledgedWritesSurviveSigkillAtARandomMoment) {
  std::random_device rd;
  const unsigned seed = rd();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  ServerOptions o;
  o.access_log = false;
  ServerProcess server(o);

  int next = 0;
  std::vector<int> acknowledged;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> stop{false};
    std::mutex acked_mutex;
    std::vector<int> acked_now;
    const std::string url_base = server.base_url();
    const std::string admin = server.admin_query();
    // Several writers at once, so that writes share commits; each number goes to two places in
    // one multi-path update.
    std::atomic<int> counter{next};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&] {
        while (!stop) {
          int n = counter++;
          std::string body = "{\"a/" + std::to_string(n) + "\":" + std::to_string(n) + ",\"b/" + std::to_string(n) +
                             "\":{\"n\":" + std::to_string(n) + ",\"t\":{\".sv\":\"timestamp\"}}}";
          HttpReply r = http_request("PATCH", url_base + "/db/seq.json?" + admin, body);
          if (r.status == 200) {
            std::lock_guard lock(acked_mutex);
            acked_now.push_back(n);
          } else if (r.status != 0) {
            ADD_FAILURE() << "write " << n << " answered " << r.status << " " << r.body;
          }
        }
      });
    }
    // the kill comes at a random moment after the first acknowledged write (a slow disk can take
    // a while over the first durable commit)
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < until;) {
      {
        std::lock_guard lock(acked_mutex);
        if (!acked_now.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::uniform_int_distribution<int> delay_ms(200, 900);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    server.kill(SIGKILL);
    stop = true;
    for (auto& t : writers) t.join();
    next = counter;
    acknowledged.insert(acknowledged.end(), acked_now.begin(), acked_now.end());
    ASSERT_GT(acked_now.size(), 0u) << "no write was acknowledged before the kill";

    server.restart();
    HttpReply r = http_request("GET", server.db_url("seq", server.admin_query()));
    ASSERT_EQ(r.status, 200);
    json seq = json::parse(r.body);
    json a = seq["a"], b = seq["b"];
    // Keys "0".."n" come back as an array while dense; normalise to key -> value.
    auto lookup = [](const json& node, int n) -> json {
      if (node.is_array()) return n < static_cast<int>(node.size()) ? node[static_cast<std::size_t>(n)] : json();
      if (node.is_object() && node.contains(std::to_string(n))) return node[std::to_string(n)];
      return json();
    };
    for (int n : acknowledged) {
      ASSERT_EQ(lookup(a, n), n) << "acknowledged write " << n << " lost";
      ASSERT_EQ(lookup(b, n)["n"], n) << "acknowledged write " << n << " lost";
    }
    // Nothing half-written: every number is in both places or in neither.
    for (int n = 0; n < next; ++n) {
      EXPECT_EQ(lookup(a, n).is_null(), lookup(b, n).is_null()) << "write " << n << " is half there";
      if (!lookup(b, n).is_null()) {
        EXPECT_TRUE(lookup(b, n)["t"].is_number_integer());
      }
    }
  }
}

TEST(Durability, AStopAmidManyWritesEndsCleanlyAndKeepsWhatItAcknowledged) {
  ServerOptions o;
  o.access_log = false;
  ServerProcess server(o);
  const std::string url_base = server.base_url();
  const std::string admin = server.admin_query();
  // More writers than the server has threads for them, so that writes are queued at the stop.
  std::atomic<bool> stop{false};
  std::atomic<int> counter{0};
  std::mutex acked_mutex;
  std::vector<int> acked;
  std::vector<std::thread> writers;
  for (int w = 0; w < 64; ++w) {
    writers.emplace_back([&] {
      while (!stop) {
        int n = counter++;
        HttpReply r = http_request("PUT", url_base + "/db/stop/" + std::to_string(n) + ".json?" + admin, std::to_string(n));
        if (r.status == 200) {
          std::lock_guard lock(acked_mutex);
          acked.push_back(n);
        }
      }
    });
  }
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20); std::chrono::steady_clock::now() < until;) {
    {
      std::lock_guard lock(acked_mutex);
      if (acked.size() > 200) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int status = server.stop();
  stop = true;
  for (auto& t : writers) t.join();
  EXPECT_EQ(status, 0) << "the server must end by itself, not by a signal or an abort\n" << server.output();
  ASSERT_GT(acked.size(), 200u);

  server.restart();
  HttpReply r = http_request("GET", server.db_url("stop", server.admin_query()));
  ASSERT_EQ(r.status, 200);
  json stored = json::parse(r.body);
  for (int n : acked) {
    const json value = stored.is_array() ? (n < static_cast<int>(stored.size()) ? stored[static_cast<std::size_t>(n)] : json())
                                         : stored.value(std::to_string(n), json());
    ASSERT_EQ(value, n) << "acknowledged write " << n << " lost";
  }
}

}  // namespace
}  // namespace dd::test
