// dump_t: prints the tree `t` whole (consumers/dump.hpp). The generator tests
// link it with each object they have the generator write.
#include "consumers/dump.hpp"

extern const builtin_tree::tree t;

int main() { return dump_whole(t); }
