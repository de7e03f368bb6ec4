/*
 * Runs submitted jobs on helper threads and on the thread that waits for them, taking them from
 * one heap. The mutex guards the heap and the stopping flag, and is released while a job runs.
 * work_ wakes helpers for new jobs or shutdown; ended_ wakes a waiter after a helper's job.
 */
#include "pool.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "walk/platform/platform.hpp"

namespace builtin_tree::gen {

work_pool::work_pool(unsigned threads) {
  // Counts from 1 because the caller is a thread too: 4 starts three helpers, 0 or 1 none.
  for (unsigned i = 1; i < threads; ++i) {
    // One that cannot be started leaves its share to the others.
    try {
      helpers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

work_pool::~work_pool() {
  {
    const std::lock_guard lock(mutex_);
    // serve() returns only on an empty heap, so clearing it drops the waiting jobs.
    jobs_.clear();
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

bool work_pool::after(const job& a, const job& b) {
  return a.weight != b.weight ? a.weight < b.weight : a.number > b.number;
}

void work_pool::submit(std::uint64_t weight, std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back({weight, submitted_++, std::move(job)});
    std::push_heap(jobs_.begin(), jobs_.end(), after);
  }
  work_.notify_one();
}

std::function<void()> work_pool::take() {
  std::pop_heap(jobs_.begin(), jobs_.end(), after);
  std::function<void()> run = std::move(jobs_.back().run);
  jobs_.pop_back();
  return run;
}

void work_pool::wait_until(const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  while (!done()) {
    if (jobs_.empty()) {
      ended_.wait(lock);
      continue;
    }
    const std::function<void()> job = take();
    lock.unlock();
    job();
    lock.lock();
  }
}

void work_pool::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    const std::function<void()> job = take();
    lock.unlock();
    job();
    lock.lock();
    // Notified with the lock held, so a waiter cannot miss it between asking done() and sleeping.
    ended_.notify_all();
  }
}

unsigned threads_for(unsigned steps) {
  // 16 cores and 4 steps give 4 threads; 32 steps give 0, raised to 1.
  return std::max(platform::cores() / std::max(steps, 1U), 1U);
}

}  // namespace builtin_tree::gen
