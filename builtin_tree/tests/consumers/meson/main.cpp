// app, as docs/build-systems.md's Meson project builds it: prints the tree assets whole
// (see dump.hpp).
#include "assets_tree.hpp"  // declares the tree assets
#include "dump.hpp"

int main() { return dump_whole(assets); }
