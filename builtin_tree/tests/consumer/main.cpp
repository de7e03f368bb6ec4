// Prints every entry of the tree, one line each: "path/" for a directory,
// "path" size "content" for a file. Paths and contents are quoted, with
// backslash escapes for quotes, backslashes and every byte outside printable
// ASCII, so that any name or content reads back unambiguously.
#include <builtin_tree/tree.hpp>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

extern const builtin_tree::tree data;

namespace {

std::string escaped(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "\"";
}

bool dump(const std::string& dir) {
  const auto [entries, err] = data.read_dir(dir);
  if (err) {
    std::cerr << *err << "\n";
    return false;
  }
  for (const builtin_tree::entry& e : entries) {
    const std::string path = (dir == "." ? "" : dir + "/") + std::string(e.name());
    if (e.is_dir()) {
      std::cout << escaped(path + "/") << "\n";
      if (!dump(path)) return false;
      continue;
    }
    const auto [bytes, file_err] = data.read_file(path);
    if (file_err) {
      std::cerr << *file_err << "\n";
      return false;
    }
    std::cout << escaped(path) << " " << e.size() << " " << escaped(bytes) << "\n";
  }
  return true;
}

}  // namespace

int main() {
  const bool ok = dump(".");
  std::cout.flush();
  return ok && std::cout ? 0 : 1;
}
