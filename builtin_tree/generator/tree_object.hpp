// Writes a tree's object file: the root entry at the head of the section, the
// files' contents after it at 16-byte boundaries, then the entries and names,
// framed as the target's format asks.
#ifndef BUILTIN_TREE_GENERATOR_TREE_OBJECT_HPP
#define BUILTIN_TREE_GENERATOR_TREE_OBJECT_HPP

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "object/target.hpp"
#include "platform/platform.hpp"
#include "scan.hpp"

namespace builtin_tree::gen {

// Contents start at 16-byte boundaries, for data of a fixed layout.
constexpr std::uint64_t content_alignment = 16;

// Writes the object in order: create(), then the contents, each placed by
// the caller at the offset align() gives, then finish(). The output is left
// as it was unless finish() succeeds.
class object_writer {
 public:
  object_writer(const target& t, std::string_view variable) : target_(t), variable_(variable) {}

  [[nodiscard]] status create(const std::string& output);
  // Pads the section to the next content boundary, where the next content
  // then starts: its offset is size().
  [[nodiscard]] status align();
  [[nodiscard]] std::uint64_t size() const;
  // Fails when the file at `path` is larger than the target can count, or
  // when `bytes` more at size() would not fit its section: before they are
  // written.
  [[nodiscard]] status check_file(const std::string& path, std::uint64_t bytes) const;
  [[nodiscard]] status check_room(std::uint64_t bytes) const;
  [[nodiscard]] platform::output_file& out() { return out_; }
  // Lays the table of `root`, whose files' offsets are their contents' in
  // the section.
  [[nodiscard]] status finish(const node& root);
  // Puts the finished object in place, with the time `modified`.
  [[nodiscard]] status commit(platform::file_time modified) { return out_.commit(modified); }

 private:
  const target& target_;
  std::string_view variable_;
  platform::output_file out_;
};

// Writes `output`, an object for `t` that defines the tree `variable` over
// `dirs` below `base` (see scan()), reading each file once as the walk finds
// it, and the depfile `depfile` naming what it read, unless empty. Both
// carry the time `modified`.
[[nodiscard]] status write_tree_object(const target& t, std::string_view variable,
                                       const std::string& base, std::span<const std::string> dirs,
                                       const std::string& output, const std::string& depfile,
                                       platform::file_time modified);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_TREE_OBJECT_HPP
