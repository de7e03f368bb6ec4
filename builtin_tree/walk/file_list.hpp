// A list of the files to lay in, each with the tree path it takes, read in
// place of a walk of directories: for build systems that name every input
// themselves, however many (a response file, not a command line).
//
// One entry per line, "<tree path><TAB><source>", the last line's newline
// optional. In both fields "\\" stands for a backslash, "\t" for a tab and
// "\n" for a newline, so that any name can be written; any other backslash,
// a NUL, an empty line or a line without exactly one tab is refused. A
// relative source is taken from the base directory.
#ifndef BUILTIN_TREE_WALK_FILE_LIST_HPP
#define BUILTIN_TREE_WALK_FILE_LIST_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"
#include "inputs.hpp"
#include "outputs.hpp"
#include "scan.hpp"

namespace builtin_tree::gen {

struct listed_file {
  std::string tree_path;
  std::string source;  // as the list spells it, unescaped
  std::size_t line = 0;
};

// The entries of the list `bytes`, in order; a line that is not well formed
// fails as "<list>:<line>", `list` being how the list is named.
[[nodiscard]] status parse_file_list(std::string_view bytes, const std::string& list,
                                     std::vector<listed_file>& out);

// Lays the files that the list at `list` names into `root`, the directories
// between made up, each file found from `base` and handed to `sink` in the
// order a walk of the same tree would take: a list of every file below a
// directory lays in what the walk of it does, but for its empty directories.
// Reads the list once, in time linear in its size, and refuses every line
// that is not well formed, whose tree path is not valid, or that puts a file
// where another line puts a file or needs a directory, before it opens any
// source; then a source that is not a regular file, cannot be read or
// changes while it is read. A source that is a symbolic link is refused,
// unless `follow_links`: then it is laid in as the file it leads to, read
// once through it (a build system's sandbox makes each input a link). `read`
// is the list and each file, as the run found them. `guard` refuses an
// output that is a source, before it is read.
[[nodiscard]] status scan_list(const std::string& base, const std::string& list, bool follow_links,
                               content_sink& sink, output_guard& guard, node& root,
                               std::vector<input>& read);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_FILE_LIST_HPP
