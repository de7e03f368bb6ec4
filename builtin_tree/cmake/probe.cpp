// Compiled as the target of builtin_tree_embed() is, for builtin-tree-gen
// --like. A C++ name, so that the object also tells how the compiler spells
// them.
namespace builtin_tree_probe {
extern const int abi = 0;
}  // namespace builtin_tree_probe
