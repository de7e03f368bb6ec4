// The media type that a file's name asks for, by its extension.
#ifndef EXAMPLES_SERVE_CONTENT_TYPE_HPP
#define EXAMPLES_SERVE_CONTENT_TYPE_HPP

#include <string_view>

namespace serve {

// The Content-Type for the file types that web pages use, told by the extension
// after the name's last "." in any letter case ("logo.PNG" is image/png);
// application/octet-stream for any other name. Text types say UTF-8.
[[nodiscard]] std::string_view content_type(std::string_view name) noexcept;

}  // namespace serve

#endif  // EXAMPLES_SERVE_CONTENT_TYPE_HPP
