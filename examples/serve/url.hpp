// The parts of a request target that the server reads, and the escapes of
// the paths it sends back in a Location field.
#ifndef EXAMPLES_SERVE_URL_HPP
#define EXAMPLES_SERVE_URL_HPP

#include <optional>
#include <string>
#include <string_view>

namespace serve {

// `text` with each "%XY" (two hexadecimal digits, either case) replaced by
// the byte it names; nothing when a "%" is not followed by two such digits.
// A "+" stays a "+": it means a space only in a form's query.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);

// `path` percent-encoded for a URL's path: every byte but those that a path
// holds as they are, '%' among the escaped ones.
[[nodiscard]] std::string percent_encode_path(std::string_view path);

// A query as the client sent it, for a Location field: its escapes kept as
// they are, any byte that a query may not hold as it is escaped.
[[nodiscard]] std::string escape_query(std::string_view query);

// Whether `host` is a Host field's value as HTTP writes it: a host name
// (letters, digits, "-._~!$&'()*+,;=" and escapes), an IPv4 address, or an
// address in brackets, then an optional ":" and port of digits. Empty is
// valid: it says that the target has no host.
[[nodiscard]] bool valid_host(std::string_view host) noexcept;

// The path and query of a request target: the target itself when it begins
// with "/", or what follows the host of an absolute "http" or "https" URI
// with a valid, non-empty host and no user ("http://host/a?b" gives "/a?b";
// "http://host?b" gives "?b", whose path is "/"). Nothing for any other
// target.
[[nodiscard]] std::optional<std::string_view> origin_form(std::string_view target) noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_URL_HPP
