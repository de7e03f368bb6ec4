#include "live_object.hpp"

#include "generator/object/object.hpp"
#include "generator/steps/header.hpp"
#include "layout/table.hpp"

namespace builtin_tree::gen {

// The tree's variable as builtin_tree::tree reads it: an empty root
// directory without a name, flagged live, and an index of one empty slot, so
// that in a runtime built without the live mode every lookup ends at the
// root or at a slot that finds nothing, where it looks at the flag and
// fails. The description lies where the name would, after its size.
std::string live_section(const live_description& d, byte_order order) {
  const std::string description = describe(d);
  constexpr std::uint64_t slot_size = 8;
  std::string out;
  byte_writer w(out, order);
  w.u64(tree_head_size + slot_size);  // to the description
  w.u64(0);                           // to the first child, of none
  w.u64(0);
  w.u32(0);  // the name's size
  w.u32(directory_flag | live_flag);
  w.u64(0);               // to the rows, of none
  w.u64(tree_head_size);  // to the slot
  w.u32(0);               // the slot mask: one slot
  w.bytes(tree_mark);
  w.zeros(slot_size);
  w.u64(description.size());
  w.bytes(description);
  return out;
}

status write_live_object(const target& t, std::string_view variable, const live_description& d,
                         const std::string& object, const std::string& header,
                         platform::file_time modified) {
  const std::string section = live_section(d, t.order);
  const object_frame frame =
      frame_object(t, {section.size(), 0, tree_size, symbol_name(t, variable)});
  if (!header.empty()) {
    if (status s = write_header(header, variable, modified)) return s;
  }
  return platform::write_whole(object, frame.head + section + frame.tail, modified);
}

}  // namespace builtin_tree::gen
