// The status line and fields of a response, as the server sends them.
#ifndef EXAMPLES_SERVE_RESPONSE_HEAD_HPP
#define EXAMPLES_SERVE_RESPONSE_HEAD_HPP

#include <string>
#include <string_view>

#include "serve_tree.hpp"

namespace serve {

// Appends to `out` the head of `r` in the HTTP version `version` (11 for
// 1.1), dated `date`, up to and with its blank line: its fields in a fixed
// order, a Content-Length of its body but for a 304, and a Connection field
// where the connection's fate is not the version's default (close from
// HTTP/1.1 on, keep-alive before).
void append_head(std::string& out, const response& r, int version, bool keep_alive,
                 std::string_view date);

// The reason phrase of a status that the server sends.
[[nodiscard]] std::string_view reason(int status) noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_RESPONSE_HEAD_HPP
