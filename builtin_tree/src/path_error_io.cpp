// Kept apart from tree.cpp so that a program that never prints an error links
// no stream code.
#include <builtin_tree/tree.hpp>

#include <ostream>

namespace builtin_tree {

std::ostream& operator<<(std::ostream& out, const path_error& err) { return out << err.text(); }

std::ostream& operator<<(std::ostream& out, const path_copy& path) { return out << path.view(); }

}  // namespace builtin_tree
