# The generator runs on the build machine. A cross build names one built for
# it (an installed builtin-tree-gen), or runs the target's own through
# CMAKE_CROSSCOMPILING_EMULATOR.
set(BUILTIN_TREE_GENERATOR "" CACHE FILEPATH
    "A builtin-tree-gen that runs on the build machine, for cross builds")

# builtin_tree_embed(<target> DIRECTORY <dir>... VARIABLE <name>
#                    [BASE <base>] [DIGEST SHA256] [COMPRESS <encoding>...]
#                    [DEPENDS <file-or-target>...]
#                    [EXCLUDE <pattern>...] [PREFIX <path>] [FOLLOW_SYMLINKS])
#
# Lays each <dir> into <target> under its own path, with every directory and
# regular file below it: adds to <target> an object file that defines
# `const builtin_tree::tree <name>`, constant data local to the linked module.
# <target> is an executable or library of this project, named from any of its
# directories. <name> is an identifier, or one qualified by namespaces
# (app::assets). The header <name>_tree.hpp (app/assets_tree.hpp), on
# <target>'s include path and a static library's users', declares it.
#
# EXCLUDE leaves out what each ignore-file pattern matches below each <dir>
# (see the generator's --help). PREFIX lays each <dir>'s entries under the
# tree path <path> ("." for the root) instead of the <dir>'s own path.
# FOLLOW_SYMLINKS lays a symbolic link in as what it leads to, rather than
# refuse it.
#
# DIGEST SHA256 lays each file's SHA-256 in beside its content, for
# entry::digest(); the generator computes it with OpenSSL's libcrypto, which
# it needs to have been built with.
#
# COMPRESS gzip|br|zstd lays each file's form in each encoding in beside it,
# at the encoding's best level, where it is smaller than the file, for
# entry::encoded(); the generator needs to have been built with zlib, brotli
# or zstd for it. With DIGEST, each form has its own digest too.
#
# <dir> is relative to <base>, by default the calling CMakeLists.txt's
# directory. DEPENDS orders the embedding after the custom commands or targets
# that produce a <dir>. Changes below a <dir> are picked up by the next build
# without a re-configure.
function(builtin_tree_embed target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FOLLOW_SYMLINKS" "VARIABLE;BASE;DIGEST;PREFIX"
    "DIRECTORY;DEPENDS;EXCLUDE;COMPRESS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "builtin_tree_embed: unknown argument(s): ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # DIRECTORY's and EXCLUDE's values as given, each an item made whole by
  # builtin_tree_list_item(): cmake_parse_arguments' lists split a value at a
  # ";" and after a "\" at its end, and join values across a "[" or "]".
  set(arg_DIRECTORY "")
  set(arg_EXCLUDE "")
  set(keyword "")
  set(i 1)
  while(i LESS ARGC)
    set(value "${ARGV${i}}")
    math(EXPR i "${i} + 1")
    if(value MATCHES "^(FOLLOW_SYMLINKS|VARIABLE|BASE|DIGEST|PREFIX|DIRECTORY|DEPENDS|EXCLUDE|COMPRESS)$")
      set(keyword "${value}")
    elseif(keyword MATCHES "^(DIRECTORY|EXCLUDE)$")
      builtin_tree_list_item("${value}" item)
      list(APPEND arg_${keyword} "${item}")
    endif()
  endwhile()
  # A keyword given without its value would otherwise be taken for one left
  # out: DIGEST for no digests, BASE for the default.
  if("DIGEST" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "builtin_tree_embed: DIGEST needs a value: SHA256")
  endif()
  if("PREFIX" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "builtin_tree_embed: PREFIX needs a value: the tree path that each "
      "DIRECTORY's entries go under, \".\" for the root")
  endif()
  if("COMPRESS" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "builtin_tree_embed: COMPRESS needs at least one encoding: gzip, br "
      "or zstd")
  endif()
  if("EXCLUDE" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "builtin_tree_embed: EXCLUDE needs at least one pattern")
  endif()
  if("BASE" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "builtin_tree_embed: BASE needs a value: the directory that each "
      "DIRECTORY is relative to")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "builtin_tree_embed: no target named \"${target}\"")
  endif()
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  if(imported)
    message(FATAL_ERROR "builtin_tree_embed: \"${target}\" is an imported target, built "
      "elsewhere: lay the tree into a target that this project builds")
  endif()
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
    set(kind "a custom target")
    if(type MATCHES "^(INTERFACE|OBJECT)_LIBRARY$")
      set(kind "an ${CMAKE_MATCH_1} library")
    endif()
    message(FATAL_ERROR "builtin_tree_embed: \"${target}\" is ${kind}, which links no "
      "object file in: lay the tree into the executable or library that uses it")
  endif()
  if(NOT arg_DIRECTORY)
    message(FATAL_ERROR "builtin_tree_embed: DIRECTORY is required")
  endif()
  if(NOT DEFINED arg_VARIABLE)
    message(FATAL_ERROR "builtin_tree_embed: VARIABLE is required")
  endif()
  get_target_property(variables ${target} BUILTIN_TREE_VARIABLES)
  if(arg_VARIABLE IN_LIST variables)
    message(FATAL_ERROR "builtin_tree_embed: \"${target}\" holds a tree named "
      "\"${arg_VARIABLE}\" already: give each tree its own VARIABLE")
  endif()
  # The C++ keywords, alternative tokens included: spelled like identifiers,
  # they cannot name a variable.
  set(keywords
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char
    char8_t char16_t char32_t class compl concept const consteval constexpr
    constinit const_cast continue co_await co_return co_yield decltype default
    delete do double dynamic_cast else enum explicit export extern false float
    for friend goto if inline int long mutable namespace new noexcept not not_eq
    nullptr operator or or_eq private protected public register reinterpret_cast
    requires return short signed sizeof static static_assert static_cast struct
    switch template this thread_local throw true try typedef typeid typename
    union unsigned using virtual void volatile wchar_t while xor xor_eq)
  # An identifier, or one qualified by namespaces: app::assets.
  string(REPLACE "::" ";" names "${arg_VARIABLE}")
  set(valid TRUE)
  foreach(name IN LISTS names)
    if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR name IN_LIST keywords)
      set(valid FALSE)
    endif()
  endforeach()
  list(GET names 0 outermost)
  if(NOT valid OR arg_VARIABLE MATCHES ":::|::$|^::")
    message(FATAL_ERROR "builtin_tree_embed: VARIABLE \"${arg_VARIABLE}\" is not a C++ identifier")
  endif()
  # The header makes the name stand for the tree where it is declared: in
  # the global namespace a variable may not be main, and one named std or
  # builtin_tree would clash with those namespaces, as would a namespace
  # builtin_tree of the caller's with the library's.
  if(outermost MATCHES "^(std|builtin_tree)$" OR arg_VARIABLE STREQUAL "main")
    message(FATAL_ERROR "builtin_tree_embed: VARIABLE \"${arg_VARIABLE}\" cannot name a tree: "
      "std, builtin_tree and main mean something else there; choose another name, or qualify "
      "it by a namespace of your own (app::${arg_VARIABLE})")
  endif()
  if(NOT DEFINED arg_BASE)
    set(arg_BASE "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  # A relative BASE is taken from the calling CMakeLists.txt's directory, at
  # configure and at build time alike.
  cmake_path(ABSOLUTE_PATH arg_BASE BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  set(dirs "")
  set(givens "")
  foreach(item IN LISTS arg_DIRECTORY)
    builtin_tree_list_value("${item}" dir)
    if(dir STREQUAL "")
      message(FATAL_ERROR "builtin_tree_embed: DIRECTORY \"\" names no directory: \".\" is BASE "
        "itself")
    endif()
    if(IS_ABSOLUTE "${dir}" OR dir MATCHES "(^|/)\\.\\.(/|$)")
      message(FATAL_ERROR "builtin_tree_embed: DIRECTORY \"${dir}\" must be relative, without \"..\"")
    endif()
    # The "/" after it keeps a "\" at its end, which IS_DIRECTORY would drop.
    if(NOT arg_DEPENDS AND NOT IS_DIRECTORY "${arg_BASE}/${dir}/")
      message(FATAL_ERROR "builtin_tree_embed: DIRECTORY \"${dir}\" is not a directory in ${arg_BASE}")
    endif()
    # As a shell's completion may spell it: ./assets and assets/ are assets.
    set(given "${dir}")
    cmake_path(SET dir NORMALIZE "${dir}")
    string(REGEX REPLACE "(.)/$" "\\1" dir "${dir}")
    # Two that overlap would lay one entry in twice.
    set(at 0)
    foreach(other IN LISTS dirs)
      builtin_tree_list_value("${other}" other)
      string(FIND "${dir}/" "${other}/" inner)
      string(FIND "${other}/" "${dir}/" outer)
      if(inner EQUAL 0 OR outer EQUAL 0 OR dir STREQUAL "." OR other STREQUAL ".")
        list(GET givens ${at} other_given)
        builtin_tree_list_value("${other_given}" other_given)
        message(FATAL_ERROR "builtin_tree_embed: DIRECTORY \"${other_given}\" and DIRECTORY "
          "\"${given}\" overlap: one holds the other, whose entries would be laid in twice; "
          "name each directory once, and none inside another")
      endif()
      math(EXPR at "${at} + 1")
    endforeach()
    builtin_tree_list_item("${dir}" item)
    list(APPEND dirs "${item}")
    builtin_tree_list_item("${given}" item)
    list(APPEND givens "${item}")
  endforeach()
  set(arg_DIRECTORY "${dirs}")
  builtin_tree_embed_selection()
  # The build's own files, the tree's object among them, change while the
  # tree is read and must never be laid in, unless EXCLUDE leaves them out.
  file(REAL_PATH "${CMAKE_BINARY_DIR}" build_dir)
  foreach(item IN LISTS arg_DIRECTORY)
    builtin_tree_list_value("${item}" dir)
    set(embedded "${arg_BASE}/${dir}")
    if(EXISTS "${embedded}")  # one that the build makes is not there yet
      file(REAL_PATH "${embedded}" embedded)
    endif()
    cmake_path(IS_PREFIX embedded "${build_dir}" NORMALIZE build_inside)
    if(NOT build_inside)
      continue()
    endif()
    cmake_path(RELATIVE_PATH build_dir BASE_DIRECTORY "${embedded}" OUTPUT_VARIABLE below)
    if(NOT below MATCHES "/$")
      string(APPEND below "/")
    endif()
    foreach(regex IN LISTS exclusions)
      builtin_tree_list_value("${regex}" regex)
      if(NOT below STREQUAL "./" AND below MATCHES "${regex}")
        set(build_inside FALSE)
      endif()
    endforeach()
    if(build_inside)
      message(FATAL_ERROR "builtin_tree_embed: the build directory ${CMAKE_BINARY_DIR} is inside "
        "DIRECTORY \"${dir}\" (${arg_BASE}/${dir}), whose tree would hold the build's own files: "
        "build in a directory outside it (cmake -B), leave it out (EXCLUDE), or lay in a "
        "directory that does not hold the build")
    endif()
  endforeach()

  # CMake reads a list item that opens a "[" on to its "]", so that in a
  # build directory with a "[" that nothing closes its custom commands' own
  # lists break, with an error about a missing ".rule" file.
  string(REGEX REPLACE "[^[]" "" opened "${CMAKE_CURRENT_BINARY_DIR}")
  string(REGEX REPLACE "[^]]" "" closed "${CMAKE_CURRENT_BINARY_DIR}")
  string(LENGTH "${opened}" opened)
  string(LENGTH "${closed}" closed)
  if(opened GREATER closed)
    message(FATAL_ERROR "builtin_tree_embed: the build directory ${CMAKE_CURRENT_BINARY_DIR} "
      "has a \"[\" that no \"]\" closes, which CMake cannot build a custom command in: "
      "choose another build directory")
  endif()
  # Beside the target's other files, wherever this is called from.
  get_target_property(target_binary_dir ${target} BINARY_DIR)
  set(out_dir "${target_binary_dir}/builtin_tree_embed/${target}")
  string(REPLACE "::" "/" stem "${arg_VARIABLE}")
  # Each configuration of a multi-config generator has its object, written
  # for its own probe and options; switching between them lays nothing in.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(configs "")
  set(config_dir "")
  if(multi_config)
    set(configs ${CMAKE_CONFIGURATION_TYPES})
    set(config_dir "/$<CONFIG>")
    if(CMAKE_CROSS_CONFIGS AND CMAKE_VERSION VERSION_LESS 3.29)
      message(FATAL_ERROR "builtin_tree_embed: with CMAKE_CROSS_CONFIGS, CMake ${CMAKE_VERSION} "
        "crashes while it generates a custom command with a depfile for each configuration, as "
        "each configuration's tree needs (CMake 3.25 does; 3.29 and later do not): configure "
        "with CMake 3.29 or later, or without CMAKE_CROSS_CONFIGS")
    endif()
  endif()
  set(object "${out_dir}${config_dir}/${stem}${CMAKE_CXX_OUTPUT_EXTENSION}")
  set(header "${out_dir}/include/${stem}_tree.hpp")
  # The generator runs where the build tool reads its depfiles from, and
  # names its outputs relative to it: the build directory's own path,
  # whatever it holds, is never spelled in one. Ninja reads them from the top
  # build directory, so that CMake need not rewrite each after its step, in
  # a process of its own (policy CMP0116, set below); CMake's Makefiles from
  # this directory's.
  set(run_dir "${CMAKE_CURRENT_BINARY_DIR}")
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(run_dir "${CMAKE_BINARY_DIR}")
  endif()
  cmake_path(RELATIVE_PATH object BASE_DIRECTORY "${run_dir}" OUTPUT_VARIABLE object_here)
  # CMake writes a build directory's path into the build files as a command
  # names it and as an output's, but for a newline; "$(", which it leaves in
  # a command for Make to take for a variable; and "#", "<" and ">", which it
  # refuses in an output's path. Ninja reads the depfile's path, relative to
  # the top build directory, as CMake writes it: with no "$" escaped.
  string(REPLACE "$<CONFIG>" "" depfile_here "${object_here}.d")
  foreach(dir "${CMAKE_CURRENT_BINARY_DIR}" "${target_binary_dir}")
    set(held "")
    if(dir MATCHES "\n")
      set(held "a newline")
    elseif(dir MATCHES "[$][(]|[#<>]")
      set(held "\"${CMAKE_MATCH_0}\"")
    elseif(CMAKE_GENERATOR MATCHES "Ninja" AND depfile_here MATCHES "[$]")
      set(held "\"$\" below the top build directory ${CMAKE_BINARY_DIR}")
    endif()
    if(held)
      message(FATAL_ERROR "builtin_tree_embed: the build directory ${dir} holds ${held}, which "
        "CMake cannot write into the build files as it is: choose another build directory")
    endif()
  endforeach()
  set(depfile "${object}.d")
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(depfile "${object_here}.d")
  endif()
  # What the generator lays in, the values of the call, in a file of its
  # own (see its --arguments), which a build file names by a path of the
  # build directory and of names this function makes. Written only when it
  # changes, so that a configure again runs no step.
  set(arguments "${out_dir}/${stem}.arguments")
  cmake_path(RELATIVE_PATH arguments BASE_DIRECTORY "${run_dir}" OUTPUT_VARIABLE arguments_here)
  set(arguments_text "")
  builtin_tree_argument(arguments_text --base)
  builtin_tree_argument(arguments_text "${arg_BASE}")
  string(APPEND arguments_text "${selection}")
  builtin_tree_argument(arguments_text --)
  # The DIRECTORYs as the steps' comments name them: "a", "a and b", "a, b
  # and c".
  set(directories "")
  list(LENGTH arg_DIRECTORY count)
  set(at 0)
  foreach(item IN LISTS arg_DIRECTORY)
    builtin_tree_list_value("${item}" dir)
    builtin_tree_argument(arguments_text "${dir}")
    math(EXPR at "${at} + 1")
    if(at EQUAL 1)
      string(APPEND directories "${dir}")
    elseif(at EQUAL count)
      string(APPEND directories " and ${dir}")
    else()
      string(APPEND directories ", ${dir}")
    endif()
  endforeach()
  set(written "")
  if(EXISTS "${arguments}")
    file(READ "${arguments}" written)
  endif()
  if(NOT "${written}" STREQUAL "${arguments_text}")
    file(WRITE "${arguments}" "${arguments_text}")
  endif()
  # The object of each configuration, by name.
  set(objects "${object}")
  if(multi_config)
    set(objects "")
    foreach(config IN LISTS configs)
      string(REPLACE "$<CONFIG>" "${config}" config_object "${object}")
      list(APPEND objects "${config_object}")
    endforeach()
  endif()
  foreach(config_object IN LISTS objects)
    cmake_path(GET config_object PARENT_PATH object_dir)
    file(MAKE_DIRECTORY "${object_dir}")
  endforeach()

  # The tree's symbol lies in a namespace of its own, named after the
  # project, the target and the variable, which the header brings into the
  # variable's namespace: two libraries that each hold a tree of one name
  # keep their own in any link, and no tree takes the place of a function or
  # object of the program, the C library's included.
  string(SHA256 tag "${PROJECT_NAME}\n${target}\n${arg_VARIABLE}")
  string(SUBSTRING "${tag}" 0 16 tag)
  set(hidden "builtin_tree::embedded_${tag}")
  list(POP_BACK names variable)
  set(namespace "")
  if(names)
    list(JOIN names "::" namespace)
    set(hidden "${hidden}::${namespace}")
  endif()
  set(declaration "namespace ${hidden} {\nextern const ::builtin_tree::tree ${variable};\n}\n")
  if(namespace)
    string(APPEND declaration "namespace ${namespace} {\nusing ::${hidden}::${variable};\n}  "
      "// namespace ${namespace}\n")
  else()
    string(APPEND declaration "using ::${hidden}::${variable};\n")
  endif()
  file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated by builtin_tree_embed(): the built-in tree ${arg_VARIABLE}.
#pragma once

#include <builtin_tree/tree.hpp>

${declaration}" @ONLY)

  # An object that the target's own compiler makes with the target's own
  # options: the generator writes the tree's object for the same target and
  # carries over its marks. Compiled without LTO, which makes no object file.
  # Its source stays beside this file, out of the build directory, whose path
  # compilers' depfiles would spell as it is.
  set(probe "${target}_builtin_tree_probe")
  if(NOT TARGET ${probe})
    add_library(${probe} OBJECT "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/probe.cpp")
    set_target_properties(${probe} PROPERTIES INTERPROCEDURAL_OPTIMIZATION OFF)
    target_compile_options(${probe} PRIVATE
      "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>"
      "$<IF:$<CXX_COMPILER_ID:MSVC>,/GL-,-fno-lto>")
  endif()

  set(digest "")
  if(DEFINED arg_DIGEST)
    if(NOT arg_DIGEST STREQUAL "SHA256")
      message(FATAL_ERROR "builtin_tree_embed: DIGEST \"${arg_DIGEST}\" is not one the "
        "generator lays in: the digest is SHA256")
    endif()
    set(digest --digest sha256)
  endif()
  set(compress "")
  set(encodings ${arg_COMPRESS})
  list(REMOVE_DUPLICATES encodings)
  foreach(encoding IN LISTS encodings)
    if(NOT encoding MATCHES "^(gzip|br|zstd)$")
      message(FATAL_ERROR "builtin_tree_embed: COMPRESS \"${encoding}\" is not an encoding the "
        "generator lays in: gzip, br or zstd")
    endif()
    list(APPEND compress --compress ${encoding})
  endforeach()

  if(BUILTIN_TREE_GENERATOR)
    # A generator built elsewhere says at build time if it has no digests.
    set(generator "${BUILTIN_TREE_GENERATOR}")
    set(generator_file "${BUILTIN_TREE_GENERATOR}")
  elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "builtin_tree_embed: this is a cross build, and the generator must "
      "run on the build machine: set BUILTIN_TREE_GENERATOR to a builtin-tree-gen built for "
      "it (or CMAKE_CROSSCOMPILING_EMULATOR, to run the target's own)")
  else()
    set(generator builtin_tree::generator)
    # The generator that the command runs, in a cross-config build too.
    set(generator_file "$<COMMAND_CONFIG:$<TARGET_FILE:builtin_tree::generator>>")
    get_target_property(digests builtin_tree::generator BUILTIN_TREE_DIGESTS)
    if(digest AND NOT arg_DIGEST IN_LIST digests)
      message(FATAL_ERROR "builtin_tree_embed: DIGEST SHA256 needs the generator built with "
        "OpenSSL's libcrypto, which builtin_tree's configure did not find, or could not link "
        "with this build's flags: install it (Debian and Ubuntu: libssl-dev) and configure again")
    endif()
    get_target_property(found_encodings builtin_tree::generator BUILTIN_TREE_ENCODINGS)
    set(packages gzip "zlib (Debian and Ubuntu: zlib1g-dev)"
      br "brotli (Debian and Ubuntu: libbrotli-dev)" zstd "zstd (Debian and Ubuntu: libzstd-dev)")
    foreach(encoding IN LISTS encodings)
      if(NOT encoding IN_LIST found_encodings)
        list(FIND packages ${encoding} at)
        math(EXPR at "${at} + 1")
        list(GET packages ${at} package)
        message(FATAL_ERROR "builtin_tree_embed: COMPRESS ${encoding} needs the generator built "
          "with ${package}, which builtin_tree's configure did not find, or could not link with "
          "this build's flags: install it and configure again")
      endif()
    endforeach()
  endif()

  # A tree of one shard's size is laid in by one step, which reads each file
  # once and writes the object, its depfile naming every directory and file.
  # A larger one by steps (see the generator's --help): a walk of its
  # directories, shards of its files, and the object made of them, so that a
  # change reads again only the shard it is in, and no depfile names every
  # file of a large tree. The files are counted here, from what the
  # directories hold now: few enough to a shard that a build tool reads its
  # depfile quickly, enough that its step costs more than its start.
  # Counted by the separators between the paths, not as a list: a name
  # with a "[" that no "]" closes, or a "\" before the separator, would join
  # items of a list. A ";" in a name counts once more, which no tree minds.
  # CMake's Makefile generators before 4.0 keep every path that a depfile
  # ever named among the step's dependencies: a file removed from the tree
  # would be missing for ever after, and every build would lay the tree in.
  # The generator names them through links that later runs keep.
  set(stable "")
  if(CMAKE_GENERATOR MATCHES "Makefiles" AND CMAKE_VERSION VERSION_LESS 4.0)
    set(stable --stable-depfile)
  endif()
  set(shard_files 256)
  set(files 0)
  # A live tree is read by the program, and not counted here.
  get_target_property(live builtin_tree::builtin_tree BUILTIN_TREE_LIVE)
  set(counted "${arg_DIRECTORY}")
  if(live)
    set(counted "")
    message(STATUS "builtin_tree_embed: ${target}'s tree ${arg_VARIABLE} is live (BUILTIN_TREE_LIVE): "
      "the program reads ${directories} in ${arg_BASE} when it asks")
  endif()
  foreach(item IN LISTS counted)
    builtin_tree_list_value("${item}" dir)
    builtin_tree_glob_escaped("${arg_BASE}/${dir}" pattern)
    file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${arg_BASE}/${dir}" "${pattern}/*")
    # What EXCLUDE leaves out does not count; a name with a "[" that no "]"
    # closes may make the count of such a tree's files a little off.
    foreach(regex IN LISTS exclusions)
      builtin_tree_list_value("${regex}" regex)
      list(FILTER found EXCLUDE REGEX "${regex}")
    endforeach()
    if(NOT found STREQUAL "")
      string(REGEX REPLACE "[^;]" "" separators "${found}")
      string(LENGTH "${separators}" count)
      math(EXPR files "${files} + ${count} + 1")
    endif()
  endforeach()
  math(EXPR shards "(${files} + ${shard_files} - 1) / ${shard_files}")
  set(look "")
  builtin_tree_embed_commands()
  # The steps run for a target of this directory, as CMake runs a custom
  # command only for the targets of its own. A static library holds the
  # object; a program or shared library links it as a library of its own,
  # since Make would otherwise run the steps in the target's dependency pass
  # as well as in its build. The look at a large tree's files comes first.
  set(step ${target})
  if(NOT type STREQUAL "STATIC_LIBRARY" OR NOT target_binary_dir STREQUAL CMAKE_CURRENT_BINARY_DIR)
    string(REPLACE "::" "-" step "${target}.builtin_tree.${arg_VARIABLE}")
    add_custom_target(${step} DEPENDS "${object}")
    # Ninja builds the object for the link that names it, in one graph of
    # files: a dependency between the targets would have every compile of
    # the target wait for the tree. Other build tools order targets alone.
    if(NOT CMAKE_GENERATOR MATCHES "Ninja")
      add_dependencies(${target} ${step})
    endif()
  endif()
  if(look)
    add_dependencies(${step} ${look})
  endif()
  if(type STREQUAL "STATIC_LIBRARY")
    set_source_files_properties(${objects} TARGET_DIRECTORY ${target}
      PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE "${object}")
  else()
    target_link_libraries(${target} PRIVATE "${object}")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY BUILTIN_TREE_VARIABLES "${arg_VARIABLE}")
  # Who links a library that holds a tree may read it, through the library's
  # functions or, from a static library, the variable itself. A shared
  # library's variable is its own: the header stays with it.
  set(header_scope PUBLIC)
  if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    set(header_scope PRIVATE)
  endif()
  target_include_directories(${target} ${header_scope} "$<BUILD_INTERFACE:${out_dir}/include>")
  target_link_libraries(${target} PUBLIC builtin_tree::builtin_tree)
endfunction()

# The custom commands of builtin_tree_embed(), in a scope of their own.
function(builtin_tree_embed_commands)
  # Ninja takes the depfiles as written. Setting the policy's old behaviour
  # is deprecated, with a warning that would reach every user: kept quiet
  # here.
  set(CMAKE_WARN_DEPRECATED OFF)
  cmake_policy(PUSH)
  cmake_policy(SET CMP0116 OLD)
  if(live)
    # The object names the directories, which the program reads when it
    # asks: nothing below them is read here, and no change there runs a step.
    add_custom_command(
      OUTPUT "${object}"
      COMMAND ${generator} --live --variable "${hidden}::${variable}"
              --like "$<TARGET_OBJECTS:${probe}>" --output "${object_here}" ${digest}
              --arguments "${arguments_here}"
      WORKING_DIRECTORY "${run_dir}"
      DEPENDS "${generator_file}" "$<TARGET_OBJECTS:${probe}>" ${probe} "${arguments}"
              ${arg_DEPENDS}
      COMMENT "Naming ${directories} in ${target} as the live tree ${arg_VARIABLE}"
      VERBATIM)
  elseif(shards LESS_EQUAL 1)
    # Ninja looks at the object again after the step: one that comes out
    # the same, as when a file left out was added or removed, stays as it
    # was, and nothing is linked again.
    set(restat "")
    if(CMAKE_GENERATOR MATCHES "Ninja")
      set(restat --restat)
    endif()
    # A file rewritten in place with an older time, which the depfile's
    # times cannot show, the look (below) tells by the step's trigger.
    set(triggers "${object}.changed")
    set(looked "${object_here}")
    set(shards_looked "")
    add_custom_command(
      OUTPUT "${object}"
      COMMAND ${generator} --variable "${hidden}::${variable}" --like "$<TARGET_OBJECTS:${probe}>"
              --output "${object_here}" ${digest} ${compress} --depfile "${object_here}.d" ${stable}
              ${restat} --arguments "${arguments_here}"
      DEPFILE "${depfile}"
      WORKING_DIRECTORY "${run_dir}"
      # The generator's file too: a new generator writes the tree anew.
      DEPENDS "${generator_file}" "$<TARGET_OBJECTS:${probe}>" ${probe} "${arguments}"
              ${arg_DEPENDS} "${object}.changed"
      COMMENT "Laying ${directories} into ${target} as ${arg_VARIABLE}"
      VERBATIM)
  else()
    # The steps, for a tree of several shards.
    math(EXPR last "${shards} - 1")
    set(plan "${object}.plan")
    set(plan_here "${object_here}.plan")
    # Shard i's files in ${plan}.${i}/, its list ${plan}.${i}/list.
    set(lists "")
    set(indexes "")
    foreach(i RANGE ${last})
      list(APPEND lists "${plan}.${i}/list")
      list(APPEND indexes "${plan}.${i}/list.index")
    endforeach()
    # Rather than have the build tool read a depfile per step at every
    # start, and look at every file named in them, the look (below) does
    # that: a shard runs again only when its list or its trigger changed,
    # and the object when the plan or a shard did. Make does not look again
    # at what one command writes besides its output: there the walk's stamp
    # is new after every walk, and every shard runs again after it.
    set(triggers "${plan}.changed")
    foreach(i RANGE ${last})
      list(APPEND triggers "${plan}.${i}/list.changed")
    endforeach()
    set(looked "${plan_here}")
    set(shards_looked --shards ${shards})
    set(ninja FALSE)
    set(touch "")
    if(CMAKE_GENERATOR MATCHES "Ninja")
      set(ninja TRUE)
    else()
      set(touch COMMAND "${CMAKE_COMMAND}" -E touch "${plan}.stamp")
    endif()
    add_custom_command(
      OUTPUT "${plan}.stamp"
      BYPRODUCTS "${plan}" ${lists} "${plan}.seen"
      COMMAND ${generator} --plan "${plan_here}" --shards ${shards} ${digest} ${compress}
              --arguments "${arguments_here}"
      ${touch}
      WORKING_DIRECTORY "${run_dir}"
      DEPENDS "${generator_file}" "${plan}.changed" "${arguments}" ${arg_DEPENDS}
      COMMENT "Walking ${directories} for ${target}'s tree ${arg_VARIABLE}"
      VERBATIM)
    foreach(i RANGE ${last})
      set(list "${plan}.stamp")
      if(ninja)
        set(list "${plan}.${i}/list")
      endif()
      add_custom_command(
        OUTPUT "${plan}.${i}/list.index"
        BYPRODUCTS "${plan}.${i}/list.contents" "${plan}.${i}/list.seen"
        COMMAND ${generator} --shard "${plan_here}.${i}/list"
        WORKING_DIRECTORY "${run_dir}"
        # What makes the directories may change files in place too.
        DEPENDS "${generator_file}" "${list}" "${plan}.${i}/list.changed" ${arg_DEPENDS}
        COMMENT "Reading part ${i} of ${target}'s tree ${arg_VARIABLE}"
        VERBATIM)
    endforeach()
    add_custom_command(
      OUTPUT "${object}"
      COMMAND ${generator} --from-plan "${plan_here}" --variable "${hidden}::${variable}"
              --like "$<TARGET_OBJECTS:${probe}>" --output "${object_here}"
      WORKING_DIRECTORY "${run_dir}"
      # The generator's file too: a new generator writes the tree anew.
      DEPENDS "${generator_file}" "${plan}.stamp" ${indexes} "$<TARGET_OBJECTS:${probe}>"
              ${probe}
      COMMENT "Laying ${directories} into ${target} as ${arg_VARIABLE}"
      VERBATIM)
  endif()
  # The look at every directory and file that the steps read, as they
  # recorded it, on every core, at every build: it writes anew the trigger
  # of each step it finds to run again, which that step depends on. Ninja
  # looks at a step's outputs again after it runs, and Make at a rule's
  # target, so that a trigger left as it was runs nothing. A target of its
  # own, but for one trigger under Make, which would run such a target in a
  # Make of its own at every build: there it is a command of the step's own
  # target, which runs for a file that it depends on and nothing makes.
  set(looking "Looking at ${directories} for ${target}'s tree ${arg_VARIABLE}")
  if(NOT live AND shards LESS_EQUAL 1 AND NOT CMAKE_GENERATOR MATCHES "Ninja")
    set(always "${out_dir}/${stem}.look")
    add_custom_command(OUTPUT "${always}" COMMENT "")
    set_source_files_properties("${always}" PROPERTIES SYMBOLIC TRUE)
    add_custom_command(
      OUTPUT ${triggers}
      COMMAND ${generator} --look "${looked}"
      DEPENDS "${always}"
      WORKING_DIRECTORY "${run_dir}"
      COMMENT "${looking}"
      VERBATIM)
  elseif(NOT live)
    string(REPLACE "::" "-" look "${target}.builtin_tree.${arg_VARIABLE}.look")
    add_custom_target(${look}
      COMMAND ${generator} --look "${looked}" ${shards_looked}
      BYPRODUCTS ${triggers}
      WORKING_DIRECTORY "${run_dir}"
      COMMENT "${looking}"
      VERBATIM)
    set(look ${look} PARENT_SCOPE)
  endif()
  cmake_policy(POP)
endfunction()

# Whether `text` is well-formed UTF-8, told from its bytes in hexadecimal:
# no overlong form, surrogate or code point past U+10FFFF.
function(builtin_tree_utf8 text out)
  string(HEX "${text}" hex)
  set(c "[89ab][0-9a-f]")  # a continuation byte
  set(character "[0-7][0-9a-f]|(c[2-9a-f]|d[0-9a-f])${c}|e0[ab][0-9a-f]${c}")
  string(APPEND character "|e[1-9a-cef]${c}${c}|ed[89][0-9a-f]${c}")
  string(APPEND character "|f0(9[0-9a-f]|[ab][0-9a-f])${c}${c}|f[1-3]${c}${c}${c}|f48[0-9a-f]${c}${c}")
  if(hex MATCHES "^(${character})*$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The regular expression that matches the path of an entry below a DIR (its
# elements joined by "/", a directory's ending in "/") that the ignore-file
# pattern leaves out, itself or as what is below a directory it leaves out:
# the generator's matching (walk/exclude.hpp), but for `?`, which
# matches one byte here. Stops the configure on a malformed pattern, as the
# generator refuses it.
function(builtin_tree_exclusion_regex pattern out)
  set(malformed "builtin_tree_embed: EXCLUDE \"${pattern}\" is not a pattern:")
  builtin_tree_utf8("${pattern}" utf8)
  if(NOT utf8)
    message(FATAL_ERROR "${malformed} it is not well-formed UTF-8")
  endif()
  if(pattern MATCHES "^/")
    message(FATAL_ERROR "${malformed} it is absolute; it must be relative")
  endif()
  set(directory_only FALSE)
  set(rest "${pattern}")
  if(rest MATCHES "/$")
    set(directory_only TRUE)
    string(REGEX REPLACE "/$" "" rest "${rest}")
  endif()
  if(rest STREQUAL "")
    message(FATAL_ERROR "${malformed} it is empty")
  endif()
  if(rest MATCHES "(^|/)\\.?\\.?(/|$)")
    message(FATAL_ERROR "${malformed} it has an empty, \".\" or \"..\" element")
  endif()
  # Without a "/" it matches a name at any depth.
  set(regex "^")
  if(NOT rest MATCHES "/")
    string(APPEND regex "([^/]*/)*")
  endif()
  string(REPLACE "/" ";" elements "${rest}")
  list(LENGTH elements count)
  set(index 0)
  foreach(element IN LISTS elements)
    math(EXPR index "${index} + 1")
    if(element STREQUAL "**" AND index EQUAL count)
      string(APPEND regex "[^/]+")  # everything below what comes before it
      break()
    elseif(element STREQUAL "**")
      string(APPEND regex "([^/]*/)*")
      continue()
    endif()
    string(LENGTH "${element}" size)
    set(at 0)
    while(at LESS size)
      string(SUBSTRING "${element}" ${at} 1 c)
      math(EXPR at "${at} + 1")
      if(c STREQUAL "*")
        string(APPEND regex "[^/]*")
      elseif(c STREQUAL "?")
        string(APPEND regex "[^/]")
      else()
        if(c STREQUAL "\\" AND at LESS size)
          string(SUBSTRING "${element}" ${at} 1 c)
          math(EXPR at "${at} + 1")
        endif()
        if(c MATCHES "[][.^$*+?|()\\\\{}-]")
          string(APPEND regex "\\${c}")
        else()
          string(APPEND regex "${c}")
        endif()
      endif()
    endwhile()
    if(NOT index EQUAL count)
      string(APPEND regex "/")
    endif()
  endforeach()
  if(directory_only)
    string(APPEND regex "/")
  else()
    string(APPEND regex "(/|$)")
  endif()
  set(${out} "${regex}" PARENT_SCOPE)
endfunction()

# EXCLUDE, PREFIX and FOLLOW_SYMLINKS of builtin_tree_embed(), checked, as
# the generator's options, lines of an arguments file (`selection`, see
# builtin_tree_argument()), and the regular expressions of the patterns
# (`exclusions`, items of builtin_tree_list_item(), see
# builtin_tree_exclusion_regex()).
macro(builtin_tree_embed_selection)
  set(selection "")
  set(exclusions "")
  foreach(item IN LISTS arg_EXCLUDE)
    builtin_tree_list_value("${item}" pattern)
    builtin_tree_exclusion_regex("${pattern}" regex)
    builtin_tree_list_item("${regex}" item)
    list(APPEND exclusions "${item}")
    builtin_tree_argument(selection --exclude)
    builtin_tree_argument(selection "${pattern}")
  endforeach()
  if(DEFINED arg_PREFIX)
    builtin_tree_utf8("${arg_PREFIX}" utf8)
    if(NOT utf8 OR (NOT arg_PREFIX STREQUAL "." AND arg_PREFIX MATCHES "^/|(^|/)\\.?\\.?(/|$)"))
      message(FATAL_ERROR "builtin_tree_embed: PREFIX \"${arg_PREFIX}\" is not a tree path: it "
        "must be \".\" or relative, with no empty, \".\" or \"..\" element, in UTF-8")
    endif()
    builtin_tree_argument(selection --prefix)
    builtin_tree_argument(selection "${arg_PREFIX}")
    builtin_tree_embed_collisions()
  endif()
  if(arg_FOLLOW_SYMLINKS)
    builtin_tree_argument(selection --follow-symlinks)
  endif()
endmacro()

# `value` as an item of a list that holds it whole, however it is spelled:
# "+" before it, so that an empty value is an item too, and "%", ";", "[",
# "]" and "\" as %25, %3B, %5B, %5D and %5C, which a list would take for
# separators, brackets and escapes.
function(builtin_tree_list_item value out)
  string(REPLACE "%" "%25" value "${value}")
  string(REPLACE ";" "%3B" value "${value}")
  string(REPLACE "[" "%5B" value "${value}")
  string(REPLACE "]" "%5D" value "${value}")
  string(REPLACE "\\" "%5C" value "${value}")
  set(${out} "+${value}" PARENT_SCOPE)
endfunction()

# The value of an item that builtin_tree_list_item() made.
function(builtin_tree_list_value item out)
  string(SUBSTRING "${item}" 1 -1 value)
  string(REPLACE "%5C" "\\" value "${value}")
  string(REPLACE "%5D" "]" value "${value}")
  string(REPLACE "%5B" "[" value "${value}")
  string(REPLACE "%3B" ";" value "${value}")
  string(REPLACE "%25" "%" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# `path` as a pattern of file(GLOB) that matches it alone: its "[", "*" and
# "?" each in a class of its own.
function(builtin_tree_glob_escaped path out)
  string(REPLACE "[" "[[]" path "${path}")
  string(REPLACE "*" "[*]" path "${path}")
  string(REPLACE "?" "[?]" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# Appends `value` to `out`, an arguments file of the generator's
# (--arguments): a line, its backslashes, tabs and newlines escaped.
function(builtin_tree_argument out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "${${out}}${value}\n" PARENT_SCOPE)
endfunction()

# Under a PREFIX, stops the configure where two DIRECTORYs hold an entry of
# one name at their top, that EXCLUDE leaves in: they would lie at one path.
# The generator refuses one added later.
macro(builtin_tree_embed_collisions)
  foreach(item IN LISTS arg_DIRECTORY)
    builtin_tree_list_value("${item}" dir)
    builtin_tree_glob_escaped("${arg_BASE}/${dir}" pattern)
    file(GLOB tops LIST_DIRECTORIES true RELATIVE "${arg_BASE}/${dir}" "${pattern}/*")
    foreach(top IN LISTS tops)
      # A name with a ";" or a "[" comes apart in the list, into pieces
      # that are no entries: the generator refuses such a name's collision.
      if(top MATCHES "^\\.?\\.?$" OR (NOT EXISTS "${arg_BASE}/${dir}/${top}"
          AND NOT IS_SYMLINK "${arg_BASE}/${dir}/${top}"))
        continue()
      endif()
      set(matched "${top}")
      if(IS_DIRECTORY "${arg_BASE}/${dir}/${top}" AND NOT IS_SYMLINK "${arg_BASE}/${dir}/${top}")
        string(APPEND matched "/")
      endif()
      set(left_out FALSE)
      foreach(regex IN LISTS exclusions)
        builtin_tree_list_value("${regex}" regex)
        if(matched MATCHES "${regex}")
          set(left_out TRUE)
        endif()
      endforeach()
      string(MD5 key "${top}")
      if(left_out)
        continue()
      elseif(DEFINED builtin_tree_top_${key})
        set(path "${arg_PREFIX}/${top}")
        if(arg_PREFIX STREQUAL ".")
          set(path "${top}")
        endif()
        message(FATAL_ERROR "builtin_tree_embed: DIRECTORY \"${builtin_tree_top_${key}}\" and "
          "DIRECTORY \"${dir}\" both hold \"${top}\", which would lie at one path in the tree, "
          "\"${path}\", under PREFIX \"${arg_PREFIX}\": leave one out (EXCLUDE), or lay them in "
          "by calls of their own")
      endif()
      set(builtin_tree_top_${key} "${dir}")
    endforeach()
  endforeach()
endmacro()
