# The installed builtin_tree package: the targets builtin_tree::builtin_tree,
# builtin_tree::generator and builtin_tree::inspect, and builtin_tree_embed().
include("${CMAKE_CURRENT_LIST_DIR}/builtin_tree-targets.cmake")
# A live library links the generator's walk, which needs threads and, where
# it was built with them, OpenSSL's libcrypto for digests.
get_target_property(builtin_tree_live builtin_tree::builtin_tree BUILTIN_TREE_LIVE)
if(builtin_tree_live)
  include(CMakeFindDependencyMacro)
  find_dependency(Threads)
  get_target_property(builtin_tree_digests builtin_tree::generator BUILTIN_TREE_DIGESTS)
  if(builtin_tree_digests)
    find_dependency(OpenSSL COMPONENTS Crypto)
  endif()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/builtin_tree.cmake")
