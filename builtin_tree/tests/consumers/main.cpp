// dump: prints the tree `data` whole (see dump.hpp).
#include "dump.hpp"

extern const builtin_tree::tree data;

int main() { return dump_whole(data); }
