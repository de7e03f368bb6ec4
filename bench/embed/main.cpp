// The program run.sh builds: as trivial as the floor's, but for reading its
// tree, so that the tree is linked in and used. Exits 0 when the tree holds
// data/.
#include <builtin_tree/tree.hpp>

extern const builtin_tree::tree data;

int main() { return data.read_dir("data").err ? 1 : 0; }
