# The installed builtin_tree package: the targets builtin_tree::builtin_tree
# and builtin_tree::generator, and builtin_tree_embed().
include("${CMAKE_CURRENT_LIST_DIR}/builtin_tree-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/builtin_tree.cmake")
