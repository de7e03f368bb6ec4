// Prints every entry of a tree, one line each: "path/" for a directory,
// "path" size "content" for a file, followed by " sha256 <hex>" where the
// tree holds the file's digest. Paths and contents are quoted, with
// backslash escapes for quotes, backslashes and every byte outside printable
// ASCII, so that any name or content reads back unambiguously. Each entry is
// read again by its path as a std::filesystem::path, which must reach the
// same entry, on every target the dump runs on (wide paths on Windows).
#ifndef CONSUMER_DUMP_HPP
#define CONSUMER_DUMP_HPP

#include <builtin_tree/tree.hpp>

#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

inline std::string escaped(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      constexpr std::string_view digits = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4U];
      out += digits[c & 15U];
    }
  }
  return out + "\"";
}

// `utf8` as a std::filesystem::path, as a program that holds UTF-8 makes one.
inline std::filesystem::path utf8_path(const std::string& utf8) {
#if defined(__cpp_char8_t)
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::u8path(utf8);
#endif
}

// Whether `path` as a std::filesystem::path finds `e`, the entry it names.
inline bool found_by_filesystem_path(const builtin_tree::tree& tree, const std::string& path,
                                     const builtin_tree::entry& e) {
  if (tree.find(utf8_path(path)).found == &e) return true;
  std::cerr << escaped(path) << " as a std::filesystem::path finds another entry\n";
  return false;
}

// Prints what is below `dir`, each directory followed by its own entries.
inline bool dump(const builtin_tree::tree& tree, const std::string& dir = ".") {
  const auto [entries, err] = tree.read_dir(dir);
  if (err) {
    std::cerr << *err << "\n";
    return false;
  }
  for (const builtin_tree::entry& e : entries) {
    const std::string path = (dir == "." ? "" : dir + "/") + std::string(e.name());
    if (!found_by_filesystem_path(tree, path, e)) return false;
    if (e.is_dir()) {
      std::cout << escaped(path + "/") << "\n";
      if (!dump(tree, path)) return false;
      continue;
    }
    const auto [bytes, file_err] = tree.read_file(path);
    if (file_err) {
      std::cerr << *file_err << "\n";
      return false;
    }
    std::cout << escaped(path) << " " << e.size() << " " << escaped(bytes);
    if (const builtin_tree::sha256* digest = e.digest()) std::cout << " sha256 " << digest->hex();
    std::cout << "\n";
  }
  return true;
}

// Prints the whole tree; the exit status of a program that does only that.
inline int dump_whole(const builtin_tree::tree& tree) {
  const bool ok = dump(tree);
  std::cout.flush();
  return ok && std::cout ? 0 : 1;
}

#endif  // CONSUMER_DUMP_HPP
