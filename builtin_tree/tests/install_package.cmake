# cmake -DSOURCE=<builtin_tree/> -DBUILD=<dir> -DPREFIX=<dir> -DNINJA=<ninja>
#       -DCXX=<compiler> -P install_package.cmake
#
# Builds builtin_tree/ on its own and installs it into PREFIX, as a user who
# takes the package would: the prefix that the find_package() consumer and
# the plain Makefile see.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}" -G Ninja
          "-DCMAKE_MAKE_PROGRAM=${NINJA}" "-DCMAKE_CXX_COMPILER=${CXX}"
          -DCMAKE_BUILD_TYPE=Release -DBUILTIN_TREE_DEVELOPER=OFF
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
                COMMAND_ERROR_IS_FATAL ANY)
