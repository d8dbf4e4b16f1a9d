// Acknowledged writes survive SIGKILL at a random moment, and a write is whole or absent.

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

}  // namespace
}  // namespace dd::test
