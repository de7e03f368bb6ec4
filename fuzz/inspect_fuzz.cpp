// builtin-tree-inspect's readers on any bytes as a file: the object
// formats' headers, the trees that symbols and marks find, and the text and
// JSON of each. Checks on every input that nothing it gives out lies
// outside the input, that each region and symbol lies in the file, that
// every path of a tree is one that the tree's rules allow and lies below its
// parent, and that what it prints is one well-formed UTF-8 text.
#include <builtin_tree/tree.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "inspect/find_trees.hpp"
#include "inspect/image.hpp"
#include "inspect/report.hpp"
#include "inspect/subtree.hpp"
#include "src/utf8.hpp"

namespace {

using namespace builtin_tree::inspect;

void require(bool condition) {
  if (!condition) std::abort();
}

// Whether `part` lies in `file`, as a view into it.
bool inside(std::string_view file, std::string_view part) {
  const auto begin = reinterpret_cast<std::uintptr_t>(file.data());
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  return part.empty() ||
         (at >= begin && at - begin <= file.size() && part.size() <= file.size() - (at - begin));
}

void check_tree(std::string_view file, const found_tree& t) {
  const std::vector<tree_entry>& entries = t.tree.entries;
  require(!entries.empty() && entries.front().path == "." && entries.front().is_dir);
  require(t.offset < file.size());
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const tree_entry& e = entries[i];
    require(builtin_tree::valid_path(e.path) && e.path != ".");
    // Each directory before its own entries.
    const std::string_view parent = parent_of(e.path);
    require(parent.empty() || entries[i - 1].path == parent ||
            entries[i - 1].path.starts_with(std::string(parent) + "/") ||
            parent_of(entries[i - 1].path) == parent);
    require(inside(file, e.content) && inside(file, e.digest));
    require(e.digest.empty() || e.digest.size() == 32);
    for (const form& f : e.forms) require(inside(file, f.bytes) && inside(file, f.digest));
    require(!e.is_dir || e.content.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  image img;
  if (read_image(file, img)) return 0;
  for (const region& r : img.regions) require(r.offset <= size && r.size <= size - r.offset);
  for (const symbol& s : img.symbols) {
    require(s.region < img.regions.size() && s.offset < img.regions[s.region].size);
  }
  const trees_found found = find_trees(file, img);
  for (std::size_t i = 0; i < found.trees.size(); ++i) {
    const found_tree& t = found.trees[i];
    check_tree(file, t);
    if (i != 0) require(found.trees[i - 1].offset < t.offset);
    subtree whole;
    require(!find_subtree(t.tree, ".", whole) && whole.entry == 0 &&
            whole.end == t.tree.entries.size());
    require(builtin_tree::valid_utf8(entries_text(t, whole)));
    require(builtin_tree::valid_utf8(entries_json("file", t, i + 1, whole)));
  }
  require(builtin_tree::valid_utf8(trees_text("file", img, found)));
  require(builtin_tree::valid_utf8(trees_json("file", img, found)));
  return 0;
}
