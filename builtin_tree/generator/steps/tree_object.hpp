// Writes a tree's object file: the root entry at the head of the section, the
// files' contents after it at 16-byte boundaries, then the entries and names,
// framed as the target's format asks.
#ifndef BUILTIN_TREE_GENERATOR_STEPS_TREE_OBJECT_HPP
#define BUILTIN_TREE_GENERATOR_STEPS_TREE_OBJECT_HPP

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "depfile.hpp"
#include "generator/object/target.hpp"
#include "layout/contents.hpp"
#include "layout/digest/digest.hpp"
#include "walk/failure.hpp"
#include "walk/outputs.hpp"
#include "walk/platform/platform.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::gen {

// Writes the object in order: create(), then the contents, each taken by
// add() and placed by place(), or placed by the caller at the offset
// align() gives, then finish(). The output is left as it was unless
// finish() succeeds. Each file's content has beside it what `form` asks,
// its forms made as `making` says.
class object_writer {
 public:
  object_writer(const target& t, std::string_view variable, content_form form,
                form_making making = {});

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
  // Reads `size` bytes of the section written so far, from `at`.
  [[nodiscard]] status read(std::uint64_t at, char* into, std::size_t size);
  // Takes the content of `file` as the walk opened it, to be laid in with
  // its digest and compressed forms; `placed` gives its number, which
  // place() turns into where in the section it starts.
  [[nodiscard]] status add(const platform::handle& file, const std::string& path,
                           const platform::file_info& info, placement& placed);
  // Lays in the contents taken, and gives each file of `root` its offset in
  // the section in place of its number; adds each file's entry to `index`
  // where it is set (see add_index_entry()), offsets from the section's
  // start.
  [[nodiscard]] status place(node& root, std::string* index);
  // Lays the table of `root`, whose files' offsets are their contents' in
  // the section.
  [[nodiscard]] status finish(const node& root);
  // Puts the finished object in place, with the time `modified`.
  [[nodiscard]] status commit(platform::file_time modified) { return out_.commit(modified); }

 private:
  const target& target_;
  std::string_view variable_;
  content_form form_;
  platform::output_file out_;
  content_appender contents_;
};

// What one run lays in: `dirs` below `base` as `chosen` takes them (see
// scan()), or, where `list` is not empty, the files that the list at `list`
// names, following links where `chosen` says so (see scan_list()).
struct run_inputs {
  std::string base;
  std::vector<std::string> dirs;
  std::string list;
  selection chosen;
};

// What one run writes: the object at `object`, left as it is where
// `keep_unchanged` and its bytes would not change; the depfile, with what
// the run read in `<object>.seen` (see write_seen()) for the look, and the
// header at `header` (see write_header()), unless their paths are empty,
// all before the object.
struct run_outputs {
  std::string object;
  std::string header;
  bool keep_unchanged = false;
  depfile_options depfile;
};

// Writes an object for `t` that defines the tree `variable` over
// what `in` names, with what `form` asks beside each file, reading each
// file once as the walk finds it, as `out` says. All it writes carries the
// time `began`, when the run began; it writes none where `changed` names what
// changed while it was read (see settle()), or where `guard` refuses an
// output as what the walk finds.
[[nodiscard]] status write_tree_object(const target& t, std::string_view variable,
                                       content_form form, const run_inputs& in,
                                       const run_outputs& out, platform::file_time began,
                                       std::string& changed, output_guard& guard);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_STEPS_TREE_OBJECT_HPP
