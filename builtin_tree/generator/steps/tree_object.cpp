#include "tree_object.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "depfile.hpp"
#include "generator/object/object.hpp"
#include "header.hpp"
#include "layout/contents.hpp"
#include "layout/table.hpp"
#include "step_index.hpp"
#include "walk/file_list.hpp"
#include "walk/inputs.hpp"

namespace builtin_tree::gen {

namespace {

// A limit, a whole number of GiB.
std::string gib(std::uint64_t bytes) { return std::to_string(bytes >> 30U).append(" GiB"); }

// Copies each file into the section as the walk opens it.
class section_sink : public content_sink {
 public:
  explicit section_sink(object_writer& object) : object_(object) {}

  status add(const platform::handle& file, const std::string& path, const platform::file_info& info,
             placement& placed) override {
    return object_.add(file, path, info, placed);
  }

 private:
  object_writer& object_;
};

// Puts in place of each file's number below `dir` where its content lies
// in the section, from `placed`, each at `from` and beyond.
void place_files(node& dir, const std::vector<placement>& placed, std::uint64_t from) {
  for (node& child : dir.children) {
    if (child.is_dir) {
      place_files(child, placed, from);
      continue;
    }
    const placement& at = placed.at(static_cast<std::size_t>(child.offset));
    child.offset = at.offset - from;
    child.encoded = at.encoded;
  }
}

// Adds to `index` each file below `dir`, at `path` in the tree, where
// `placed` says its content lies by its number, counted from `from`.
void add_files(const node& dir, const std::string& path, const std::vector<placement>& placed,
               std::uint64_t from, std::string& index) {
  for (const node& child : dir.children) {
    const std::string child_path = path.empty() ? child.name : path + "/" + child.name;
    if (child.is_dir) {
      add_files(child, child_path, placed, from, index);
      continue;
    }
    const placement& at = placed.at(static_cast<std::size_t>(child.offset));
    add_index_entry(
        index, {child_path, child.source, child.size, at.offset - from, at.end - from, at.encoded});
  }
}

}  // namespace

object_writer::object_writer(const target& t, std::string_view variable, content_form form,
                             form_making making)
    : target_(t),
      variable_(variable),
      form_(form),
      contents_(out_, section_offset(target_), form, std::move(making)) {}

status object_writer::create(const std::string& output) {
  if (status s = out_.create(output)) return s;
  // The head and the tree itself come last, once the section's size and the
  // entries' place are known.
  return out_.write(std::string(section_offset(target_) + tree_head_size, '\0'));
}

std::uint64_t object_writer::size() const { return out_.position() - section_offset(target_); }

status object_writer::read(std::uint64_t at, char* into, std::size_t size) {
  return out_.read(section_offset(target_) + at, into, size);
}

status object_writer::align() { return align_content(out_, section_offset(target_)); }

status object_writer::add(const platform::handle& file, const std::string& path,
                          const platform::file_info& info, placement& placed) {
  if (status s = check_file(path, info.size)) return s;
  if (status s = check_room(contents_.pending_room() + content_room(info.size, form_))) return s;
  placed.offset = contents_.placements().size();
  return contents_.append(file, path, info);
}

status object_writer::place(node& root, std::string* index) {
  if (status s = contents_.finish()) return s;
  if (index != nullptr)
    add_files(root, "", contents_.placements(), section_offset(target_), *index);
  place_files(root, contents_.placements(), section_offset(target_));
  return std::nullopt;
}

status object_writer::check_file(const std::string& path, std::uint64_t bytes) const {
  if (bytes <= largest_file(target_)) return std::nullopt;
  return failure{path, "is " + std::to_string(bytes) +
                           " bytes, more than a 32-bit target can hold (4 GiB less a byte)"};
}

status object_writer::check_room(std::uint64_t bytes) const {
  if (size() + bytes > largest_section(target_)) {
    std::string tree = "tree ";
    return failure{tree.append(variable_), "holds more than the " + gib(largest_section(target_)) +
                                               " that this target's code can reach"};
  }
  return std::nullopt;
}

status object_writer::finish(const node& root) {
  if (status s = align()) return s;
  const std::uint64_t entries_at = size();
  const table bytes = table_bytes(root, entries_at, target_.order, form_.digest);
  if (status s = check_room(bytes.entries.size())) return s;
  if (status s = out_.write(bytes.entries)) return s;
  const object_frame frame =
      frame_object(target_, {size(), 0, tree_size, symbol_name(target_, variable_)});
  if (status s = out_.write(frame.tail)) return s;
  if (status s = out_.write_at(section_offset(target_), bytes.tree)) return s;
  return out_.write_at(0, frame.head);
}

status write_tree_object(const target& t, std::string_view variable, content_form form,
                         const run_inputs& in, const run_outputs& out, platform::file_time began,
                         std::string& changed, output_guard& guard) {
  // A build's run keeps where each file's forms lie in the object, for the
  // next run to take those of the files that did not change.
  const bool indexed = form.encodings != 0 && !out.depfile.path.empty();
  std::optional<earlier_contents> earlier;
  if (indexed) earlier.emplace(out.object + ".index", out.object);
  // One step of a build: every core is its own.
  object_writer object(t, variable, form,
                       {threads_for(1), earlier ? &*earlier : nullptr, out.object});
  if (status s = object.create(out.object)) return s;
  section_sink sink(object);
  node root;
  std::vector<input> read;
  if (!in.list.empty()) {
    if (status s = scan_list(in.base, in.list, in.chosen.follow_links, sink, guard, root, read))
      return s;
  } else {
    if (status s = scan(in.base, in.dirs, in.chosen, &sink, guard, root)) return s;
    read = inputs_of(root);
  }
  std::string entries;
  if (status s = object.place(root, indexed ? &entries : nullptr)) return s;
  if (status s = object.finish(root)) return s;
  if (status s = object.out().flush()) return s;
  settle(read, began, judged::by_times, changed);
  if (!changed.empty()) return std::nullopt;
  if (!out.depfile.path.empty()) {
    if (status s = write_depfile(out.depfile, out.object, paths_of(read), began)) return s;
  }
  if (!out.header.empty()) {
    if (status s = write_header(out.header, variable, began)) return s;
  }
  // What the build tool's times cannot tell, a file rewritten in place with
  // an older time, the look at the next build does (see --look).
  if (!out.depfile.path.empty()) {
    if (status s = write_seen(out.object, read, began)) return s;
  }
  if (indexed) {
    std::string index;
    add_index_head(index, form, object.out().position(), section_offset(t));
    index += entries;
    if (status s = platform::write_whole(out.object + ".index", index, began)) return s;
  }
  // The build tool then finds the object as it was, and runs nothing that
  // depends on it.
  bool same = false;
  if (out.keep_unchanged) {
    if (status s = object.out().same_as_there(same)) return s;
  }
  return same ? std::nullopt : object.commit(began);
}

}  // namespace builtin_tree::gen
