// What a live tree reads when asked, as its object holds it: the DIRs, where
// they are, and how they are chosen, for the runtime's live mode to walk
// with the generator's own scan() (builtin_tree/src/live/).
//
// How a live build works. The generator's --live writes, in place of the
// tree's contents and table, a tree variable whose root entry carries the
// live flag and has no name, with this description as records where its
// name would lie, and whose index is empty: constant data, as an embedded
// tree is, so that nothing runs at start-up. The runtime's lookup, built for a live build, sees the
// flag and asks the live mode, which walks the DIRs with the generator's own scan() and answers
// from what it found as an embedded tree would: the same rules, order and errors
// (src/live/cache.cpp).
#ifndef BUILTIN_TREE_LAYOUT_DESCRIPTION_HPP
#define BUILTIN_TREE_LAYOUT_DESCRIPTION_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digest/digest.hpp"
#include "walk/failure.hpp"
#include "walk/scan.hpp"

namespace builtin_tree::gen {

struct live_description {
  std::string base;  // absolute
  std::vector<std::string> dirs;
  std::vector<std::string> patterns;  // EXCLUDE's, as given
  std::optional<std::string> prefix;
  bool follow_links = false;
  digest_kind digest = digest_kind::none;
};

// The description as records, and back; reading fails on bytes that no
// describe() wrote.
[[nodiscard]] std::string describe(const live_description& d);
[[nodiscard]] status read_description(std::string_view bytes, live_description& out);

// The selection of EXCLUDE's `patterns`, a PREFIX and FOLLOW_SYMLINKS, as
// the generator's options and a live tree's description give them; fails on
// a pattern or prefix that the tree's rules refuse.
[[nodiscard]] status make_selection(const std::vector<std::string>& patterns,
                                    const std::optional<std::string>& prefix, bool follow_links,
                                    selection& out);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_DESCRIPTION_HPP
