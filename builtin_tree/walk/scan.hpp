// Walks the directories to embed into a tree of nodes, refusing what a tree
// cannot hold, and hands each file's content to a sink as it goes: every file
// is opened once, and nothing reads it again.
#ifndef BUILTIN_TREE_WALK_SCAN_HPP
#define BUILTIN_TREE_WALK_SCAN_HPP

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "exclude.hpp"
#include "failure.hpp"
#include "inputs.hpp"
#include "outputs.hpp"
#include "platform/platform.hpp"

namespace builtin_tree::gen {

struct node {
  std::string name;    // one path element; empty for the root
  std::string source;  // where it is on disk; empty for a directory made up
                       // to hold a DIRECTORY of several elements
  bool is_dir = false;
  std::vector<node> children;  // in ascending byte order of their names
  std::uint64_t size = 0;      // a file's bytes
  std::uint64_t offset = 0;    // where the sink put them
  std::uint32_t encoded = 0;   // the encodings whose forms follow them
  platform::file_info seen;    // as the walk found it, where it has a source
  std::size_t dir = 0;         // which DIR it lies below, where it has a source
  // The DIRs laid in at this node under a prefix, as the walk found them:
  // their entries are its children.
  std::vector<input> laid_here;
};

// What of the DIRs goes into the tree, and where.
struct selection {
  exclusions exclude;
  // The tree path that each DIR's entries go under, a valid one ("." for
  // the root); empty: each DIR under its own path.
  std::string prefix;
  // A symbolic link is laid in as what it leads to, rather than refused.
  bool follow_links = false;
};

// Where a sink put a file's content, and which compressed forms of it
// follow it there. A sink that lays the contents out only once it has
// taken them all gives each file's number, from 0 in the order taken, as
// its offset instead, and replaces it in the nodes afterwards.
struct placement {
  std::uint64_t offset = 0;
  std::uint32_t encoded = 0;  // an encoding_set
  std::uint64_t end = 0;      // where what was put for it ends, forms and all
};

// Takes each file's content while the walk has it open.
class content_sink {
 public:
  content_sink() = default;
  content_sink(const content_sink&) = delete;
  content_sink& operator=(const content_sink&) = delete;
  virtual ~content_sink() = default;

  // Takes the `info.size` bytes of `file`, found at `path`, and says where
  // it put them.
  [[nodiscard]] virtual status add(const platform::handle& file, const std::string& path,
                                   const platform::file_info& info, placement& placed) = 0;
};

// Lays each of `dirs` (valid paths relative to `base`) into the returned root
// under its own path, or under `chosen.prefix`, with everything below it that
// `chosen.exclude` does not leave out, in byte order of the names at each
// level; what is left out is neither looked at nor opened. Fails on a path
// that is not valid or not a directory, on overlapping `dirs` (under a
// prefix, on two entries at one path), and on any entry below them that is
// not a directory or regular file (or, following links, a link to one),
// cannot be read, changes while it is read, or whose name is not well-formed
// UTF-8, and where `guard` refuses an output that is or lies in what it
// finds, before it lists a directory or reads a file. Without a sink, files
// are not opened: the walk reads only the directories, takes each file's
// number from its listing, and leaves the files' sizes 0.
[[nodiscard]] status scan(const std::string& base, std::span<const std::string> dirs,
                          const selection& chosen, content_sink* sink, output_guard& guard,
                          node& root);

// Why an entry of kind `k` cannot be embedded, or "changed while it was
// read" for a directory or file found where the other was.
[[nodiscard]] std::string kind_reason(platform::kind k);

// `root` and every node below it that has a source, parents before their
// children, as the walk found them; the directories alone, unless `files`.
[[nodiscard]] std::vector<input> inputs_of(const node& root, bool files = true);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_SCAN_HPP
