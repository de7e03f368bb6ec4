// Threads that compress the forms of several files at once. The thread that
// waits for a job's end runs jobs too, so that a pool of one thread is the
// caller alone. Which thread runs a job never changes what it makes. The
// heaviest job waiting runs first, so that no long one is left to run on
// alone at the end.
#ifndef BUILTIN_TREE_LAYOUT_COMPRESS_POOL_HPP
#define BUILTIN_TREE_LAYOUT_COMPRESS_POOL_HPP

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace builtin_tree::gen {

class work_pool {
 public:
  // `threads` with the caller's, at least one; fewer where the system
  // starts no more.
  explicit work_pool(unsigned threads);
  work_pool(const work_pool&) = delete;
  work_pool& operator=(const work_pool&) = delete;
  // Drops the jobs that have not started, and waits for those that have.
  ~work_pool();

  // `weight` is what the job costs, in any unit that the jobs share.
  void submit(std::uint64_t weight, std::function<void()> job);
  // Runs jobs until `done` holds, which is asked whenever a job ends: it
  // sees what the jobs that ended made.
  void wait_until(const std::function<bool()>& done);

 private:
  void serve();
  // Takes the heaviest job waiting, of the first of equal weight.
  std::function<void()> take();

  struct job {
    std::uint64_t weight;
    std::uint64_t number;  // in the order submitted
    std::function<void()> run;
  };
  // Whether `a` runs after `b`: it is lighter, or as heavy and submitted
  // later.
  static bool after(const job& a, const job& b);

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable ended_;
  std::vector<job> jobs_;  // a heap, the heaviest on top
  std::uint64_t submitted_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

// The threads for the forms of one step: each core that the process may
// run on (platform::cores()), shared out among the `steps` that a build may
// run at once, and at least one.
[[nodiscard]] unsigned threads_for(unsigned steps);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_COMPRESS_POOL_HPP
