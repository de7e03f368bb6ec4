// Compiled by tree_test.cpp, not built: with -DRETURNED=<type>, a visitor of
// walk() that returns a value of that type. It compiles only for the types
// that walk() takes.
#include <builtin_tree/tree.hpp>

#include <string_view>

void walk_all(const builtin_tree::tree& t) {
  static_cast<void>(
      t.walk(".", [](std::string_view, const builtin_tree::entry&) { return RETURNED(); }));
}
