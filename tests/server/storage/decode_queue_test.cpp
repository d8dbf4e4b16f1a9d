// The decode queue: one picture per player at a time, a bounded number waiting, and a player's
// place freed before its answer goes out.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "server/storage/decode_queue.h"

namespace dd::server {
namespace {

using Admission = DecodeQueue::Admission;

// Work that holds its decode thread until released.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  DecodeQueue::Work work(std::promise<void>* done = nullptr, std::promise<void>* started = nullptr) {
    return [f = opened, done, started]() -> DecodeQueue::Finish {
      if (started) started->set_value();
      f.wait();
      return [done] {
        if (done) done->set_value();
      };
    };
  }
};

TEST(DecodeQueue, APlayerHasOneDecodeAtATimeAndTheQueueIsBounded) {
  Gate gate;
  std::promise<void> a_started, a_done;
  auto a_finished = a_done.get_future();
  {
    DecodeQueue queue(1, 2);
    EXPECT_EQ(queue.submit("a", gate.work(&a_done, &a_started)), Admission::queued);
    a_started.get_future().wait();  // decoding now, no longer waiting
    EXPECT_EQ(queue.submit("a", gate.work()), Admission::player_busy) << "while its first decodes";
    EXPECT_EQ(queue.submit("b", gate.work()), Admission::queued);  // waiting
    EXPECT_EQ(queue.submit("b", gate.work()), Admission::player_busy) << "while its first waits";
    EXPECT_EQ(queue.submit("c", gate.work()), Admission::queued);  // waiting
    EXPECT_EQ(queue.submit("d", gate.work()), Admission::full);
    gate.open.set_value();
    ASSERT_EQ(a_finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }  // the queue runs what waits to its end
}

// A client sends its next picture as soon as it has the answer: by then its place is free.
TEST(DecodeQueue, APlayersPlaceIsFreeWhenItsAnswerGoesOut) {
  DecodeQueue queue(2, 4);
  auto again = std::make_shared<std::promise<Admission>>();
  auto answer = again->get_future();
  ASSERT_EQ(queue.submit("a", [&queue, again]() -> DecodeQueue::Finish {
              return [&queue, again] { again->set_value(queue.submit("a", [] { return DecodeQueue::Finish(); })); };
            }),
            Admission::queued);
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), Admission::queued);
}

}  // namespace
}  // namespace dd::server
