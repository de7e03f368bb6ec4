// The runtime's live mode (BUILTIN_TREE_LIVE): a tree whose object names its
// directories (layout/description.hpp) is read from them at each
// lookup. live_build says whether this library was built for it; without
// it, the lookup is the embedded tree's alone, and no code of this mode is
// linked.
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

// The tree that the directories described by `description` hold now, laid
// out in memory as the generator lays an embedded tree out, for the live
// tree `live` (which keys what is kept). One that holds what an earlier
// call's held is that one again; a new one is kept for the rest of the
// program, as what earlier calls returned points into it. Null where the
// directories cannot be read as the generator would read them; why goes
// to standard error.
[[nodiscard]] const tree* snapshot(const tree& live, std::string_view description) noexcept;

}  // namespace builtin_tree::live

#endif  // BUILTIN_TREE_SRC_LIVE_LIVE_HPP
