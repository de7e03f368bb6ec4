#include "live_object.hpp"

#include "../header.hpp"
#include "../object/object.hpp"
#include "../table.hpp"

namespace builtin_tree::gen {

// The root entry as builtin_tree::entry reads it: no name, the description
// right after the tree's variable as its content, and an empty index.
std::string live_section(const live_description& d, byte_order order) {
  const std::string description = describe(d);
  std::string out;
  byte_writer w(out, order);
  w.u64(0);
  w.u64(tree_size);
  w.u64(description.size());
  w.u32(0);
  w.u32(live_flag);
  w.zeros(tree_size - entry_size);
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
