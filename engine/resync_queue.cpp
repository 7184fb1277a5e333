/*
 * Runs pushed jobs in order on one thread, started by the first push. The worker holds its own
 * shared_ptr to the queue state, so it can still lock the mutex after a job that outlasts the
 * ResyncQueue itself.
 */
#include "engine/resync_queue.h"

#include <chrono>
#include <utility>

namespace ostinel {

struct ResyncQueue::Shared {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> pending;
  bool closing = false;
};

namespace {

void serve(const std::shared_ptr<ResyncQueue::Shared>& q) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(q->mutex);
      q->cv.wait(lock, [&] { return q->closing || !q->pending.empty(); });
      if (q->closing) return;
      job = std::move(q->pending.front());
      q->pending.pop_front();
    }
    // Runs without the lock, so that push can queue or refuse further jobs while this one blocks.
    job();
  }
}

}  // namespace

ResyncQueue::~ResyncQueue() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    shared_->pending.clear();
  }
  shared_->cv.notify_all();
  thread_.finish(std::chrono::seconds(1));
}

bool ResyncQueue::push(std::function<void()> job) {
  if (!shared_) {
    shared_ = std::make_shared<Shared>();
    thread_.spawn([q = shared_] { serve(q); });
  }
  {
    std::lock_guard lock(shared_->mutex);
    // The running job has already left the queue, so one running and four waiting are accepted,
    // and a sixth is refused.
    if (shared_->pending.size() >= maxPending) return false;
    shared_->pending.push_back(std::move(job));
  }
  shared_->cv.notify_one();
  return true;
}

}  // namespace ostinel
