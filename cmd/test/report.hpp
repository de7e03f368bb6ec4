// The report line: a listing and an error value on one line.
#ifndef CMD_TEST_REPORT_HPP
#define CMD_TEST_REPORT_HPP

#include <builtin_tree/tree.hpp>

#include <optional>

// Writes "[<entry> <entry> ...] <error>\n" to `fd` as one write request,
// going on where the system takes only part of it and retrying where a signal
// interrupts it, until all is written or a write fails; a failure is not
// reported. An entry reads as its name, with a "/" after a directory's, and
// an empty error as "ok". A line of up to a few hundred bytes is built on the
// stack: the common report touches no heap.
void send_report(int fd, builtin_tree::listing entries,
                 const std::optional<builtin_tree::path_error>& err) noexcept;

#endif  // CMD_TEST_REPORT_HPP
