// What a connection keeps between reads: the start of a request not yet
// whole, or requests that came while a response was being sent. It lies in
// pages of its own, mapped only while it holds bytes, and given back to the
// system when it holds none, so that a connection at rest, or closed, keeps
// no memory.
#ifndef EXAMPLES_SERVE_HELD_BYTES_HPP
#define EXAMPLES_SERVE_HELD_BYTES_HPP

#include <cstddef>
#include <string_view>

namespace serve {

class held_bytes {
 public:
  held_bytes() = default;
  held_bytes(const held_bytes&) = delete;
  held_bytes& operator=(const held_bytes&) = delete;
  ~held_bytes();

  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }

  // Holds a copy of `bytes` (which must not be these), in as few pages as
  // they fit in; none for no bytes. False where no memory was to be had,
  // holding nothing then.
  [[nodiscard]] bool assign(std::string_view bytes) noexcept;

 private:
  void release() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace serve

#endif  // EXAMPLES_SERVE_HELD_BYTES_HPP
