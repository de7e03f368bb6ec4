#include "image.hpp"

namespace builtin_tree::inspect {

gen::status read_image(std::string_view file, image& out) {
  out = image{};
  const auto starts = [&](std::string_view magic) { return file.substr(0, magic.size()) == magic; };
  if (starts("\x7f"
             "ELF")) {
    return read_elf(file, out);
  }
  if (starts("\xcf\xfa\xed\xfe") || starts("\xce\xfa\xed\xfe") || starts("\xfe\xed\xfa\xcf") ||
      starts("\xfe\xed\xfa\xce")) {
    return read_mach_o(file, out);
  }
  return read_coff(file, out);
}

}  // namespace builtin_tree::inspect
