// The report line: a listing and an error value on one line.
#ifndef CMD_TEST_REPORT_HPP
#define CMD_TEST_REPORT_HPP

#include <builtin_tree/tree.hpp>

#include <optional>
#include <string>
#include <string_view>

// "[<entry> <entry> ...] <error>\n": each entry is its name, with a "/" after
// a directory's, and an empty error reads "ok".
[[nodiscard]] std::string report_line(builtin_tree::listing entries,
                                      const std::optional<builtin_tree::path_error>& err);

// Writes all of `bytes` to `fd` in as few writes as the system allows,
// retrying when a signal interrupts one and giving up at the first failure,
// which the caller does not need to know about.
void write_all(int fd, std::string_view bytes) noexcept;

#endif  // CMD_TEST_REPORT_HPP
