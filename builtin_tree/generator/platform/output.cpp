// The parts of the platform layer that are the same on every system, built on
// the rest of it.
#include "platform.hpp"

namespace builtin_tree::gen::platform {

status output_file::write(std::string_view bytes) {
  if (status s = write_at(position_, bytes)) return s;
  position_ += bytes.size();
  return std::nullopt;
}

status write_whole(const std::string& path, std::string_view contents, file_time modified) {
  output_file out;
  if (status s = out.create(path)) return s;
  if (status s = out.write(contents)) return s;
  return out.commit(modified);
}

bool link_name(std::string_view name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string kind_name(kind k) {
  switch (k) {
    case kind::directory:
      return "a directory";
    case kind::file:
      return "a regular file";
    case kind::symbolic_link:
      return "a symbolic link";
    case kind::fifo:
      return "a FIFO";
    case kind::socket:
      return "a socket";
    case kind::device:
      return "a device";
    case kind::other:
    case kind::unknown:
      break;
  }
  return "a special file";
}

}  // namespace builtin_tree::gen::platform
