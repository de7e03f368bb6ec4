// forms_t: writes each compressed form that the tree `t` holds of a file into
// the directory argv[1], as <n>.<encoding> for the n-th file of a walk, and
// prints a line for each file: n, its path, and for each form its encoding,
// its size and its digest ("-" without). A form that does not start at a
// multiple of 16 bytes is reported instead, and so is a form that the root,
// a directory, says it has, and a name of the root's. The generator tests
// link it with objects whose forms they decompress and compare with the
// files.
#include <builtin_tree/tree.hpp>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "consumers/dump.hpp"  // escaped()

extern const builtin_tree::tree t;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string out_dir = argv[1];
  int files = 0;
  bool ok = true;
  const auto err = t.walk(".", [&](std::string_view path, const builtin_tree::entry& e) {
    if (e.is_dir()) return;
    const int n = files++;
    std::cout << n << " " << escaped(path);
    for (const auto encoding :
         {builtin_tree::encoding::gzip, builtin_tree::encoding::br, builtin_tree::encoding::zstd}) {
      const std::string_view form = e.encoded(encoding);
      if (e.has(encoding) != !form.empty()) ok = false;
      if (!e.has(encoding)) continue;
      const std::string_view name = builtin_tree::encoding_name(encoding);
      if (reinterpret_cast<std::uintptr_t>(form.data()) % 16 != 0) {
        std::cout << " " << name << " misaligned";
        continue;
      }
      const builtin_tree::sha256* digest = e.encoded_digest(encoding);
      std::cout << " " << name << " " << form.size() << " " << (digest ? digest->hex() : "-");
      std::ofstream(out_dir + "/" + std::to_string(n) + "." + std::string(name), std::ios::binary)
          .write(form.data(), static_cast<std::streamsize>(form.size()));
    }
    std::cout << "\n";
  });
  if (err) std::cerr << *err << "\n";
  const builtin_tree::entry* root = t.find(".").found;
  for (const auto encoding :
       {builtin_tree::encoding::gzip, builtin_tree::encoding::br, builtin_tree::encoding::zstd}) {
    if (root->has(encoding) || !root->encoded(encoding).empty()) {
      std::cout << "the root has " << builtin_tree::encoding_name(encoding) << "\n";
      ok = false;
    }
  }
  if (!root->name().empty()) {
    std::cout << "the root is named " << escaped(root->name()) << "\n";
    ok = false;
  }
  return !err && ok && std::cout ? 0 : 1;
}
