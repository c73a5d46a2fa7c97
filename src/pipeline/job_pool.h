// A few worker threads that run jobs handed to them, in any order, with a
// bound on the jobs waiting: whoever hands one on waits while the bound is
// reached, so memory held by waiting jobs stays bounded. With no workers
// (one job, or a system that gives no threads) each job runs at once on the
// caller's thread. A job reports its own result where its caller looks for
// it; it must not throw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class JobPool {
 public:
  // `jobs` threads in all: 1 (or less) runs everything on the caller's.
  explicit JobPool(int jobs);
  ~JobPool();  // runs what waits, then ends the workers
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  void run(std::function<void()> job);
  // Returns once every job handed on so far is done.
  void wait();

 private:
  void work();

  std::vector<std::thread> workers_;
  std::deque<std::function<void()>> waiting_;
  std::size_t bound_ = 0;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable has_job_;
  std::condition_variable has_room_;  // also: all done
};
