// Entity tags for the tree's files, and the If-Match, If-None-Match and
// If-Range checks against them.
#ifndef EXAMPLES_SERVE_ETAG_HPP
#define EXAMPLES_SERVE_ETAG_HPP

#include <builtin_tree/tree.hpp>

#include <string>
#include <string_view>

namespace serve {

// "<the digest's 64 hex digits>", quotes included: a strong tag, as the
// digest changes with any byte of the content.
[[nodiscard]] std::string etag(const builtin_tree::sha256& digest);

// Whether an If-None-Match field value names `etag` (quotes included): "*",
// or a comma-separated list of tags that holds it, weak ("W/") or strong, as
// that field compares tags weakly. Several fields are one list joined with
// commas. The list is read up to the first element that is not a tag, and
// what follows names nothing: a malformed field never turns a full response
// into a 304.
[[nodiscard]] bool matches_any(std::string_view if_none_match, std::string_view etag) noexcept;

// Whether an If-Match field value names `etag`, read as matches_any() reads
// If-None-Match but comparing strongly: "*", which any file matches, or
// the same tag not marked weak. A weak tag never matches, nor any tag when
// `etag` is empty.
[[nodiscard]] bool matches_strongly(std::string_view if_match, std::string_view etag) noexcept;

// Whether an If-Range field value lets a Range field apply to the file of
// `etag`: only the same strong tag does (spaces around it aside). A weak tag
// never does, nor a date, as the server sends no Last-Modified to compare it
// with, nor any tag when `etag` is empty.
[[nodiscard]] bool if_range_holds(std::string_view if_range, std::string_view etag) noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_ETAG_HPP
