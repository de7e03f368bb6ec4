// What a test needs beyond what every test has, when this machine lacks it:
// the message that skips the test, naming the part of the repository's
// dependencies.sh that installs it; empty when nothing is missing.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_MISSING_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_MISSING_HPP

#include <string>
#include <vector>

namespace builtin_tree::testing {

// The compressed forms of `encodings` (gzip, br, zstd), which the generator
// lays in only where its configure found each one's library.
[[nodiscard]] std::string missing_encodings(const std::vector<std::string>& encodings);

// The decoders that the tests read those forms back with, other than the
// generator's libraries: Python's gzip and brotli modules and the zstd
// command (support/decompress.py).
[[nodiscard]] std::string missing_decoders(const std::vector<std::string>& encodings);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_MISSING_HPP
