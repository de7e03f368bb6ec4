// The generator's error value: what went wrong, and with which path.
#ifndef BUILTIN_TREE_WALK_FAILURE_HPP
#define BUILTIN_TREE_WALK_FAILURE_HPP

#include <optional>
#include <string>
#include <string_view>

namespace builtin_tree::gen {

struct failure {
  std::string path;    // the offending path or argument, as given
  std::string reason;  // lower case, no trailing punctuation
};

// Empty on success.
using status = std::optional<failure>;

// The reason of an input that changed while a run read it: the run is done
// again, and fails with it only when the input changes every time.
inline constexpr std::string_view changed_while_read = "changed while it was read";

// "<path>: <reason>", with the path made printable on one line.
[[nodiscard]] std::string message(const failure& f);

// The reason text of the C library's error number.
[[nodiscard]] std::string system_reason(int error_number);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_WALK_FAILURE_HPP
