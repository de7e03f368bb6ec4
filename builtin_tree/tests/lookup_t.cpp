// lookup_t: looks up each argument in the tree `t` and prints a line for it:
// what it names, a file with its size, where its content lies from the tree
// and whether a 0 byte follows it, or the error. The generator tests link it with objects whose
// lookups and contents they check.
#include <builtin_tree/tree.hpp>

#include <cstdint>
#include <iostream>

extern const builtin_tree::tree t;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto [found, err] = t.find(argv[i]);
    if (err) {
      std::cout << *err << "\n";
    } else if (found->is_dir()) {
      std::cout << argv[i] << ": a directory\n";
    } else {
      const std::string_view bytes = found->bytes();
      // Past the content's end, where its operator[] may not read.
      // NOLINTNEXTLINE(readability-simplify-subscript-expr)
      const bool zero_after = bytes.data()[bytes.size()] == '\0';
      const auto at =
          reinterpret_cast<std::uintptr_t>(bytes.data()) - reinterpret_cast<std::uintptr_t>(&t);
      std::cout << argv[i] << ": a file of " << bytes.size() << " bytes at " << at << ", then "
                << (zero_after ? "a 0 byte" : "no 0 byte") << "\n";
    }
  }
  return std::cout ? 0 : 1;
}
