// The program run.sh builds: as trivial as the floor's, but for reading its
// tree, so that the tree is linked in and used. Exits 0 when the tree holds
// data/.
#include <builtin_tree/tree.hpp>

#include "data_tree.hpp"

int main() { return data.read_dir("data").err ? 1 : 0; }
