#pragma once
// The queue picture uploads are decoded on: a few threads of their own, at a lower priority,
// apart from the pool that sign-up, the functions and the database's hooks share, so that
// however many hostile pictures arrive those requests keep their threads and their cores.
// A player has at most one picture in it at a time, queued or decoding.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace dd::server {

class DecodeQueue {
 public:
  /// What submit() did with the work.
  enum class Admission { queued, player_busy, full };
  /// Runs once the player is free again (sends the answer, so the next upload is welcome).
  using Finish = std::function<void()>;
  /// The decode; returns its Finish.
  using Work = std::function<Finish()>;

  /// `threads` decode at once; at most `max_waiting` more wait behind them.
  DecodeQueue(int threads, std::size_t max_waiting);
  /// Runs what is queued to its end, then joins the threads.
  ~DecodeQueue();
  DecodeQueue(const DecodeQueue&) = delete;
  DecodeQueue& operator=(const DecodeQueue&) = delete;

  /// Queues `work` for `player`; refused while that player has work queued or running, or
  /// while `max_waiting` are waiting. Neither `work` nor its Finish may throw.
  Admission submit(const std::string& player, Work work);

 private:
  struct Job {
    std::string player;
    Work work;
  };
  void run();

  const std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  std::set<std::string> players_;  // with work queued or running
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace dd::server
