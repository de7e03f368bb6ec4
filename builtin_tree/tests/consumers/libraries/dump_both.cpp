// Prints the trees of the shared libraries one and two, in that order.
#include "dump.hpp"

const builtin_tree::tree& one_assets();
const builtin_tree::tree& two_assets();

int main() { return dump_whole(one_assets()) | dump_whole(two_assets()); }
