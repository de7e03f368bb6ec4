// dump: prints the tree `data` whole (see dump.hpp).
#include "data_tree.hpp"  // declares the tree data
#include "dump.hpp"

int main() { return dump_whole(data); }
