// The runtime's live mode (BUILTIN_TREE_LIVE): a tree whose object names its
// directories (layout/description.hpp) is read from them at each
// lookup (cache.cpp). live_build says whether this library was built for it; without
// it, the lookup is the embedded tree's alone, no code of this mode but
// tell() is linked, and every call on a live tree fails at "open", as where
// a live tree's walk fails, saying why once.
#ifndef BUILTIN_TREE_SRC_LIVE_LIVE_HPP
#define BUILTIN_TREE_SRC_LIVE_LIVE_HPP

#include <builtin_tree/tree.hpp>

#include <string_view>

namespace builtin_tree::live {

#if defined(BUILTIN_TREE_LIVE_BUILD)
inline constexpr bool live_build = true;
#else
inline constexpr bool live_build = false;
#endif

// The entry at `path` of the live tree `live`, whose object describes its
// directories as `description` does (layout/description.hpp), as they hold
// it now, or null where nothing is there: what an embedded tree's lookup
// gives for the tree that a build would lay in from them. Null too where
// the directories cannot be read as the generator would read them; why goes
// to standard error, once. What it returns lives as long as the program.
// Where `listed`, it is the entry that its parent's listing holds, as an
// embedded tree has one entry a path; a file's may stand alone otherwise.
[[nodiscard]] const entry* open(const tree& live, std::string_view description,
                                std::string_view path, bool listed) noexcept;

// Writes why a live tree's calls fail to standard error, a line of its own.
// Not noexcept, as tree::open() is not (tree.hpp).
void tell(std::string_view why);

}  // namespace builtin_tree::live

#endif  // BUILTIN_TREE_SRC_LIVE_LIVE_HPP
