// Prints the tree that the static library web holds, read through the
// variable itself, whose header web hands on.
#include "app/data_tree.hpp"
#include "dump.hpp"

int main() { return dump_whole(app::data); }
