# builtin_tree_embed(<target> DIRECTORY <dir>... VARIABLE <name>
#                    [BASE <base>] [DEPENDS <file-or-target>...])
#
# Lays each <dir> into <target> under its own path, with every directory and
# regular file below it, and defines there `const builtin_tree::tree <name>`
# (global namespace, external linkage, constant-initialized). Declare it where
# it is used: `extern const builtin_tree::tree <name>;`.
#
# <dir> is relative to <base>, by default the calling CMakeLists.txt's
# directory. DEPENDS orders the embedding after the custom commands or targets
# that produce a <dir>. Changes below a <dir> are picked up by the next build
# without a re-configure.
function(builtin_tree_embed target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VARIABLE;BASE" "DIRECTORY;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "builtin_tree_embed: unknown argument(s): ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "builtin_tree_embed: no target named \"${target}\"")
  endif()
  if(NOT arg_DIRECTORY)
    message(FATAL_ERROR "builtin_tree_embed: DIRECTORY is required")
  endif()
  if(NOT DEFINED arg_VARIABLE)
    message(FATAL_ERROR "builtin_tree_embed: VARIABLE is required")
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
  if(NOT arg_VARIABLE MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR arg_VARIABLE IN_LIST keywords)
    message(FATAL_ERROR "builtin_tree_embed: VARIABLE \"${arg_VARIABLE}\" is not a C++ identifier")
  endif()
  if(NOT DEFINED arg_BASE)
    set(arg_BASE "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  # A relative BASE is taken from the calling CMakeLists.txt's directory, at
  # configure and at build time alike.
  cmake_path(ABSOLUTE_PATH arg_BASE BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  foreach(dir IN LISTS arg_DIRECTORY)
    if(IS_ABSOLUTE "${dir}" OR dir MATCHES "(^|/)\\.\\.(/|$)")
      message(FATAL_ERROR "builtin_tree_embed: DIRECTORY \"${dir}\" must be relative, without \"..\"")
    endif()
    if(NOT arg_DEPENDS AND NOT IS_DIRECTORY "${arg_BASE}/${dir}")
      message(FATAL_ERROR "builtin_tree_embed: DIRECTORY \"${dir}\" is not a directory in ${arg_BASE}")
    endif()
  endforeach()

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/builtin_tree_embed/${target}")
  file(MAKE_DIRECTORY "${out_dir}")
  set(stem "${out_dir}/${arg_VARIABLE}")
  add_custom_command(
    OUTPUT "${stem}.cpp"
    COMMAND builtin_tree::generator
            --variable "${arg_VARIABLE}" --output "${stem}.cpp"
            --depfile "${stem}.d" --base "${arg_BASE}" -- ${arg_DIRECTORY}
    DEPFILE "${stem}.d"
    # The generator's file too: a new generator writes the tree anew.
    DEPENDS "$<TARGET_FILE:builtin_tree::generator>" ${arg_DEPENDS}
    COMMENT "Laying ${arg_DIRECTORY} into ${target} as ${arg_VARIABLE}"
    VERBATIM)
  target_sources(${target} PRIVATE "${stem}.cpp")
  target_link_libraries(${target} PRIVATE builtin_tree::builtin_tree)
endfunction()
