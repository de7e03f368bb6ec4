// Prints its own tree assets, then the one of the static library one_static,
// which holds a tree of the same name.
#include "assets_tree.hpp"  // its own, found before the library's
#include "dump.hpp"

const builtin_tree::tree& one_assets();

int main() { return dump_whole(assets) | dump_whole(one_assets()); }
