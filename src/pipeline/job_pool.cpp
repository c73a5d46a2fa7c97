/*
 * Jobs pass through one first-in, first-out queue under mutex_: run() adds at the back, and work()
 * takes from the front and executes with the mutex released.
 */
#include "pipeline/job_pool.h"

#include <system_error>

JobPool::JobPool(int jobs) {
  for (int j = 0; j < jobs && jobs > 1; ++j) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: go on with those it gave
    }
  }
  // Counts the threads that really started: with 4 asked for and 3 given, 6 jobs may wait besides
  // the 3 running.
  bound_ = 2 * workers_.size();
}

JobPool::~JobPool() {
  wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  has_job_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void JobPool::run(std::function<void()> job) {
  if (workers_.empty()) {
    job();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  has_room_.wait(lock, [&] { return waiting_.size() < bound_; });
  waiting_.push_back(std::move(job));
  lock.unlock();
  has_job_.notify_one();
}

void JobPool::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  has_room_.wait(lock, [&] { return waiting_.empty() && running_ == 0; });
}

void JobPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    has_job_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, with nothing left
    std::function<void()> job = std::move(waiting_.front());
    waiting_.pop_front();
    // Raised under the same lock as the pop, so wait() can't find both counts at zero while this
    // job is in hand.
    ++running_;
    lock.unlock();
    // run() and wait() share this condition; waking just one could pick wait() and leave a blocked
    // run() asleep.
    has_room_.notify_all();
    job();
    lock.lock();
    --running_;
    has_room_.notify_all();
  }
}
