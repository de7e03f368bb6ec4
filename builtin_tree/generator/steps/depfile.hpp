// Writes the depfile that makes a build re-run a step of the generator when
// what it read changes: directories (for entries added or removed) and files
// (for contents).
#ifndef BUILTIN_TREE_GENERATOR_STEPS_DEPFILE_HPP
#define BUILTIN_TREE_GENERATOR_STEPS_DEPFILE_HPP

#include <span>
#include <string>

#include "walk/failure.hpp"
#include "walk/platform/platform.hpp"

namespace builtin_tree::gen {

// Where a depfile goes, unless `path` is empty, and how it names paths.
struct depfile_options {
  std::string path;
  // Every path named through a link in `<path>.links` that later runs keep,
  // pointing it anew, and never remove: a build tool that never forgets a
  // path it once read in a depfile (CMake's Unix Makefiles before 4.0) then
  // never finds one gone, which it would take for a change in every build.
  bool stable = false;
};

// A path that not every reader of depfiles can spell (a newline, '$', ':',
// '#', a backslash, a quote, '[', a space at the end and the like) is listed
// as a symbolic link to it in the directory `<depfile>.links`; build tools
// follow links when they check times. That directory is emptied of them on
// every run, unless the depfile is stable: then each path of the list is
// named through the link of its place in it, and the links beyond the list
// lead to `target`, which is never newer than itself. The target and the
// links' directory must be spellable. The depfile is written before
// `target`, with its time `modified` the same: a run cut short between the
// two leaves the old target older than the files the new depfile names, for
// the next build to run again, and never a new target that an old depfile
// leaves files of out.
[[nodiscard]] status write_depfile(const depfile_options& depfile, const std::string& target,
                                   std::span<const std::string> paths,
                                   platform::file_time modified);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_STEPS_DEPFILE_HPP
