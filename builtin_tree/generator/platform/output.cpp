// The parts of the platform layer that are the same on every system, built on
// the rest of it.
#include "platform.hpp"

namespace builtin_tree::gen::platform {

status output_file::write(std::string_view bytes) {
  if (status s = write_at(position_, bytes)) return s;
  position_ += bytes.size();
  return std::nullopt;
}

status write_whole(const std::string& path, std::string_view contents) {
  output_file out;
  if (status s = out.create(path)) return s;
  if (status s = out.write(contents)) return s;
  return out.commit();
}

}  // namespace builtin_tree::gen::platform
