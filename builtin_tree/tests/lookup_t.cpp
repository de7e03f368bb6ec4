// lookup_t: looks up each argument in the tree `t` and prints a line for it:
// what it names, or the error. The generator tests link it with objects
// whose lookups they check.
#include <builtin_tree/tree.hpp>

#include <iostream>

extern const builtin_tree::tree t;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto [found, err] = t.find(argv[i]);
    if (err) {
      std::cout << *err << "\n";
    } else {
      std::cout << argv[i] << ": " << (found->is_dir() ? "a directory" : "a file") << "\n";
    }
  }
  return std::cout ? 0 : 1;
}
