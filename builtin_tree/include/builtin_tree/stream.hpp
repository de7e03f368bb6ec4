/// @file
/// Input streams over a file of a tree, for parsers that take a std::istream:
/// they read the content where it lies in the tree, copying nothing, and seek
/// anywhere in it. Kept out of tree.hpp, so that a program that reads its tree
/// otherwise does not compile `<istream>`.
///
///     builtin_tree::file_stream in(assets.read_file("assets/scene.json").bytes);
///
/// Each reads the bytes it was given, which must outlive it, as a tree's do.
/// A stream is used by one thread at a time, as any stream is; any number of
/// them may read one file at once.
#ifndef BUILTIN_TREE_STREAM_HPP
#define BUILTIN_TREE_STREAM_HPP

#include <ios>
#include <istream>
#include <streambuf>
#include <string_view>

namespace builtin_tree {

/// A read-only stream buffer over `bytes`: its get area is the bytes
/// themselves. Writing and putting back a different character fail.
class file_buf : public std::streambuf {
 public:
  /// Reads `bytes`, which must outlive it.
  explicit file_buf(std::string_view bytes) noexcept {
    // The get area is never written through: putting back a character
    // other than the one before it goes to pbackfail(), which refuses.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    char* first = const_cast<char*>(bytes.data());
    setg(first, first, first + bytes.size());
  }

 protected:
  /// Seeks as a `std::istringstream`'s buffer does: within the bytes, both
  /// ends included, and anywhere else it fails and stays where it was.
  /// seekoff() (pubseekoff(), seekg(off, dir)) moves for `in` without `out`,
  /// as there is no put area to move with it; without `in` it fails.
  pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                   std::ios_base::openmode which = std::ios_base::in) override {
    if ((which & std::ios_base::out) != 0) return failed();
    off_type from = 0;
    if (way == std::ios_base::cur) from = gptr() - eback();
    if (way == std::ios_base::end) from = egptr() - eback();
    return move_to(from, offset, which);
  }
  /// To `position` from the start, for any mode with `in`, its default
  /// in|out included (pubseekpos(), seekg(pos)); without `in` it fails.
  pos_type seekpos(pos_type position, std::ios_base::openmode which = std::ios_base::in) override {
    return move_to(0, off_type(position), which);
  }

 private:
  static pos_type failed() { return {off_type(-1)}; }

  // To `offset` from `from`, for a mode with `in`.
  pos_type move_to(off_type from, off_type offset, std::ios_base::openmode which) {
    const off_type size = egptr() - eback();
    if ((which & std::ios_base::in) == 0 || offset < -from || offset > size - from) return failed();
    setg(eback(), eback() + (from + offset), egptr());
    return {from + offset};
  }
};

/// An input stream that reads `bytes` through its own file_buf.
class file_stream : public std::istream {
 public:
  /// Reads `bytes`, which must outlive it.
  explicit file_stream(std::string_view bytes) : std::istream(nullptr), buf_(bytes) {
    rdbuf(&buf_);
  }
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;
  ~file_stream() override = default;

 private:
  file_buf buf_;
};

}  // namespace builtin_tree

#endif  // BUILTIN_TREE_STREAM_HPP
