# builtin-tree-inspect run on the generator's objects, the programs and
# shared libraries linked from them, stripped and not, for this machine
# (inspect_test.cpp) and for every target the toolchains here reach
# (targets_test.cpp). The JSON it prints is parsed by Python.
find_program(BUILTIN_TREE_STRIP NAMES llvm-strip llvm-strip-14 REQUIRED)
find_program(BUILTIN_TREE_PYTHON NAMES python3 REQUIRED)
find_program(BUILTIN_TREE_LIPO NAMES llvm-lipo llvm-lipo-14)

add_executable(builtin_tree_inspect_tests inspect/inspect_test.cpp inspect/targets_test.cpp
  inspect/inspection.cpp support/linking.cpp support/scratch.cpp)
target_link_libraries(builtin_tree_inspect_tests PRIVATE builtin_tree_consumer_support
  GTest::gtest_main)
target_include_directories(builtin_tree_inspect_tests PRIVATE inspect)
add_dependencies(builtin_tree_inspect_tests builtin_tree::generator builtin_tree::inspect
                 builtin_tree_dump_t builtin_tree::builtin_tree)
target_compile_definitions(builtin_tree_inspect_tests PRIVATE
  BUILTIN_TREE_GENERATOR="$<TARGET_FILE:builtin_tree::generator>"
  BUILTIN_TREE_INSPECT="$<TARGET_FILE:builtin_tree::inspect>"
  BUILTIN_TREE_STRIP="${BUILTIN_TREE_STRIP}"
  BUILTIN_TREE_LIPO="${BUILTIN_TREE_LIPO}"
  BUILTIN_TREE_VERSION="${PROJECT_VERSION}"
  BUILTIN_TREE_PYTHON="${BUILTIN_TREE_PYTHON}"
  BUILTIN_TREE_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
  BUILTIN_TREE_DUMP_T="$<TARGET_OBJECTS:builtin_tree_dump_t>"
  BUILTIN_TREE_LIBRARY="$<TARGET_FILE:builtin_tree::builtin_tree>"
  BUILTIN_TREE_LINK_FLAGS="$<$<BOOL:${BUILTIN_TREE_SANITIZE}>:-fsanitize=address,undefined>"
  BUILTIN_TREE_LIVE_NEEDS="$<$<BOOL:${BUILTIN_TREE_LIVE}>:$<TARGET_LINKER_FILE:OpenSSL::Crypto>>"
  BUILTIN_TREE_CLANG_CL="${BUILTIN_TREE_CLANG_CL}"
  BUILTIN_TREE_CLANGXX="${BUILTIN_TREE_CLANGXX}"
  BUILTIN_TREE_NM="${BUILTIN_TREE_NM}"
  BUILTIN_TREE_READOBJ="${BUILTIN_TREE_READOBJ}"
  BUILTIN_TREE_LLD_LINK="${BUILTIN_TREE_LLD_LINK}"
  BUILTIN_TREE_LD64_LLD="${BUILTIN_TREE_LD64_LLD}"
  BUILTIN_TREE_MINGW_CXX="${BUILTIN_TREE_MINGW_CXX}")
builtin_tree_warnings(builtin_tree_inspect_tests)
gtest_discover_tests(builtin_tree_inspect_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 600)
