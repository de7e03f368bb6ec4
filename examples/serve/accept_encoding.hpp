// Which of a file's representations a client's Accept-Encoding field asks
// for: the file itself, or one of the compressed forms that its tree holds.
#ifndef EXAMPLES_SERVE_ACCEPT_ENCODING_HPP
#define EXAMPLES_SERVE_ACCEPT_ENCODING_HPP

#include <builtin_tree/tree.hpp>

#include <optional>
#include <string_view>

namespace serve {

// The form of `file` to send for the Accept-Encoding field value
// `accept_encoding` (empty when there is none), or nothing for the file
// itself. Of the forms the file has, those the field accepts with the
// highest weight (its q-value; a coding it does not name takes the weight of
// "*", and none without one), the smallest of them, unless the field weighs
// "identity" (or, where it does not name it, "*") higher still. "x-gzip" is
// gzip; names are case-insensitive. A weight of 0, or one that is
// malformed, accepts nothing; each element is read on its own, so that a
// malformed one leaves the others as they are. Without the field, or with
// no form accepted, the file itself: every client takes that.
[[nodiscard]] std::optional<builtin_tree::encoding> choose_encoding(
    std::string_view accept_encoding, const builtin_tree::entry& file) noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_ACCEPT_ENCODING_HPP
