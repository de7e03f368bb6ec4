// Ours' program in run.sh: as trivial as the other contenders', but for
// reading its tree, so that the tree is linked in and used. It includes the
// tree's generated header, and with it builtin_tree/tree.hpp, as a user's
// program does. Exits 0 when the tree holds data/.
#include <builtin_tree/tree.hpp>

#include "data_tree.hpp"

int main() { return data.read_dir("data").err ? 1 : 0; }
