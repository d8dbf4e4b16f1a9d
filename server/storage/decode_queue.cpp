#include "server/storage/decode_queue.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace dd::server {

DecodeQueue::DecodeQueue(int threads, std::size_t max_waiting) : max_waiting_(max_waiting) {
  for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run(); });
}

DecodeQueue::~DecodeQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

DecodeQueue::Admission DecodeQueue::submit(const std::string& player, Work work) {
  {
    std::lock_guard lock(mutex_);
    if (players_.count(player)) return Admission::player_busy;
    if (waiting_.size() >= max_waiting_) return Admission::full;
    players_.insert(player);
    waiting_.push_back({player, std::move(work)});
  }
  wake_.notify_one();
  return Admission::queued;
}

void DecodeQueue::run() {
  // Decoding yields its core to the request threads whenever they have something to do. On
  // Linux a thread's nice value is its own; a refusal leaves it at the process's.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    Finish finish = job.work();
    job.work = nullptr;
    {
      // Free before the answer goes out: a client that sends its next picture on the answer
      // must find its place open.
      std::lock_guard lock(mutex_);
      players_.erase(job.player);
    }
    if (finish) finish();
  }
}

}  // namespace dd::server
