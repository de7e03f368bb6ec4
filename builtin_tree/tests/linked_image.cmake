# The generator's objects for targets that no runtime library here serves:
# the MSVC ABI (x86-64, arm64, i386) linked by lld-link, and macOS (arm64,
# x86-64) linked by ld64.lld, each with a freestanding program; the tree is
# read back out of the linked image, and the x86-64 program run under wine.
# A test whose tools are missing is skipped, naming them.
find_program(BUILTIN_TREE_CLANG_CL NAMES clang-cl clang-cl-14 PATHS /usr/lib/llvm-14/bin)
find_program(BUILTIN_TREE_CLANGXX NAMES clang++ clang++-14 PATHS /usr/lib/llvm-14/bin)
find_program(BUILTIN_TREE_LLD_LINK NAMES lld-link lld-link-14 PATHS /usr/lib/llvm-14/bin)
find_program(BUILTIN_TREE_LD64_LLD NAMES ld64.lld-14 ld64.lld PATHS /usr/lib/llvm-14/bin)
find_program(BUILTIN_TREE_WINE64 wine64 PATHS /usr/lib/wine)

add_executable(builtin_tree_linked_image_tests linked_image_test.cpp)
target_link_libraries(builtin_tree_linked_image_tests PRIVATE
  builtin_tree_test_support builtin_tree::builtin_tree GTest::gtest_main)
target_compile_definitions(builtin_tree_linked_image_tests PRIVATE
  BUILTIN_TREE_GENERATOR="$<TARGET_FILE:builtin_tree::generator>"
  BUILTIN_TREE_CLANG_CL="${BUILTIN_TREE_CLANG_CL}"
  BUILTIN_TREE_CLANGXX="${BUILTIN_TREE_CLANGXX}"
  BUILTIN_TREE_LLD_LINK="${BUILTIN_TREE_LLD_LINK}"
  BUILTIN_TREE_LD64_LLD="${BUILTIN_TREE_LD64_LLD}"
  BUILTIN_TREE_WINE64="${BUILTIN_TREE_WINE64}")
add_dependencies(builtin_tree_linked_image_tests builtin_tree::generator)
builtin_tree_warnings(builtin_tree_linked_image_tests)
gtest_discover_tests(builtin_tree_linked_image_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS consumer TIMEOUT 600)
