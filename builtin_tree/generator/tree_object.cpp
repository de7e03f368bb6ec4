/*
 * Streams a tree's object to disk in one pass, so no file content has to be held for the table.
 * The scan hands each file to a sink that appends its bytes and reports their section offset; the
 * table is then built from the scanned nodes and those offsets, and the space reserved at the
 * front is filled in last.
 */
#include "tree_object.hpp"

#include <cstdint>

#include "object/object.hpp"
#include "platform/platform.hpp"
#include "table.hpp"

namespace builtin_tree::gen {

namespace {

// Contents start at 16-byte boundaries, for data of a fixed layout.
constexpr std::uint64_t content_alignment = 16;

// A limit, a whole number of GiB.
std::string gib(std::uint64_t bytes) { return std::to_string(bytes >> 30U).append(" GiB"); }

// Lays each file into the section at the next 16-byte boundary.
class section_writer : public content_sink {
 public:
  section_writer(platform::output_file& out, const target& t, std::string_view variable)
      : out_(out), target_(t), variable_(variable), start_(section_offset(t)) {}

  status add(const platform::handle& file, const std::string& path, const platform::file_info& info,
             std::uint64_t& offset) override {
    // Both limits are checked before the copy, so an oversized file is refused without its content
    // being written.
    if (info.size > largest_file(target_)) {
      return failure{path, "is " + std::to_string(info.size) +
                               " bytes, more than a 32-bit target can hold (4 GiB less a byte)"};
    }
    if (status s = align()) return s;
    offset = size();
    if (offset + info.size > largest_section(target_)) return too_large();
    return out_.copy(file, path, info);
  }

  // Leaves out the object's head, so offsets count from the section's start: the first file lands
  // at 32, just past the root entry.
  [[nodiscard]] std::uint64_t size() const { return out_.position() - start_; }

  status align() {
    // The outer modulo makes the pad 0 at a boundary: size 37 gives 11, reaching 48, while size 48
    // gives 0 rather than 16.
    const std::uint64_t pad = (content_alignment - size() % content_alignment) % content_alignment;
    return out_.write(std::string(pad, '\0'));
  }

  [[nodiscard]] failure too_large() const {
    std::string tree = "tree ";
    return failure{tree.append(variable_), "holds more than the " + gib(largest_section(target_)) +
                                               " that this target's code can reach"};
  }

 private:
  platform::output_file& out_;
  const target& target_;
  std::string_view variable_;
  std::uint64_t start_;
};

}  // namespace

status write_tree_object(const target& t, std::string_view variable, const std::string& base,
                         std::span<const std::string> dirs, const std::string& output, node& root) {
  platform::output_file out;
  if (status s = out.create(output)) return s;
  // The head and the root entry come last, once the section's size and the
  // entries' place are known.
  const std::uint64_t head_size = section_offset(t);
  if (status s = out.write(std::string(head_size + entry_size, '\0'))) return s;
  section_writer section(out, t, variable);
  if (status s = scan(base, dirs, section, root)) return s;
  if (status s = section.align()) return s;

  const std::uint64_t entries_at = section.size();
  const table bytes = table_bytes(root, entries_at, t.order);
  if (entries_at + bytes.entries.size() > largest_section(t)) return section.too_large();
  if (status s = out.write(bytes.entries)) return s;
  // Must follow the entries' write and precede the tail's, as size() counts everything written
  // past the head.
  const object_frame frame =
      frame_object(t, {section.size(), 0, entry_size, symbol_name(t, variable)});
  if (status s = out.write(frame.tail)) return s;
  if (status s = out.write_at(head_size, bytes.root)) return s;
  if (status s = out.write_at(0, frame.head)) return s;
  // Reached only when every step above succeeded; each failure returns before it.
  return out.commit();
}

}  // namespace builtin_tree::gen
