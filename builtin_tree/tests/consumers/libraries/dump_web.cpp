// Prints the tree that the static library web holds.
#include "dump.hpp"

const builtin_tree::tree& web_tree();

int main() { return dump_whole(web_tree()); }
