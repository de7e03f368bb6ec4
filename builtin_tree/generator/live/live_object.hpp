// Writes a live tree's object (see description.hpp): the tree's variable,
// its root entry flagged live, with the description, and nothing
// read from the DIRs, which the program reads itself when asked.
#ifndef BUILTIN_TREE_GENERATOR_LIVE_LIVE_OBJECT_HPP
#define BUILTIN_TREE_GENERATOR_LIVE_LIVE_OBJECT_HPP

#include <string>
#include <string_view>

#include "generator/object/target.hpp"
#include "layout/description.hpp"
#include "walk/failure.hpp"
#include "walk/platform/platform.hpp"

namespace builtin_tree::gen {

// The root entry's flags of a live tree (builtin_tree::entry's).
constexpr std::uint32_t directory_flag = 1;
constexpr std::uint32_t live_flag = 32;

// The section of a live tree of `d`, in byte order `order`.
[[nodiscard]] std::string live_section(const live_description& d, byte_order order);

// Writes the object for `t` at `object`, and the header at `header` unless
// it is empty (only where it changes), with the time `modified`.
[[nodiscard]] status write_live_object(const target& t, std::string_view variable,
                                       const live_description& d, const std::string& object,
                                       const std::string& header, platform::file_time modified);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_LIVE_LIVE_OBJECT_HPP
