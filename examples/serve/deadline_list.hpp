// The connections of one thread that wait against one kind of deadline, in
// the order their deadlines pass: each joins at the back, with the same
// delay as the others, so the front is always the next due. Joining,
// leaving and moving to the back cost a few pointers, and no system call,
// which lets each request arm a deadline of its own.
#ifndef EXAMPLES_SERVE_DEADLINE_LIST_HPP
#define EXAMPLES_SERVE_DEADLINE_LIST_HPP

#include <chrono>

namespace serve {

class deadline_list;

// The link of a connection into the list it waits in, if any.
struct deadline_hook {
  deadline_hook() = default;
  deadline_hook(const deadline_hook&) = delete;
  deadline_hook& operator=(const deadline_hook&) = delete;
  ~deadline_hook() { leave(); }

  // Leaves its list, where it is in one.
  void leave() noexcept {
    if (prev_ != nullptr) prev_->next_ = next_;
    if (next_ != nullptr) next_->prev_ = prev_;
    prev_ = next_ = nullptr;
  }

 private:
  friend class deadline_list;
  // A list is a ring through its own hook, which has no due time.
  deadline_hook* prev_ = nullptr;
  deadline_hook* next_ = nullptr;
  std::chrono::steady_clock::time_point due_{};
};

class deadline_list {
 public:
  using clock = std::chrono::steady_clock;

  explicit deadline_list(clock::duration delay) noexcept : delay_(delay) {
    ring_.prev_ = ring_.next_ = &ring_;
  }
  deadline_list(const deadline_list&) = delete;
  deadline_list& operator=(const deadline_list&) = delete;
  ~deadline_list() {
    while (ring_.next_ != &ring_) ring_.next_->leave();
    ring_.prev_ = ring_.next_ = nullptr;
  }

  // Puts `h` at the back, due `delay` after `now`, out of any list it was in.
  void push_back(deadline_hook& h, clock::time_point now) noexcept {
    h.leave();
    h.due_ = now + delay_;
    h.prev_ = ring_.prev_;
    h.next_ = &ring_;
    ring_.prev_->next_ = &h;
    ring_.prev_ = &h;
  }

  // Takes the front out, where its deadline has passed at `now`, and
  // returns it; else null.
  [[nodiscard]] deadline_hook* take_due(clock::time_point now) noexcept {
    deadline_hook* front = ring_.next_;
    if (front == &ring_ || front->due_ > now) return nullptr;
    // The front's neighbour before it is the ring itself.
    ring_.next_ = front->next_;
    ring_.next_->prev_ = &ring_;
    front->prev_ = front->next_ = nullptr;
    return front;
  }

 private:
  deadline_hook ring_;
  clock::duration delay_;
};

}  // namespace serve

#endif  // EXAMPLES_SERVE_DEADLINE_LIST_HPP
