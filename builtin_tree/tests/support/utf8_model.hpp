// Well-formed UTF-8 as the set of the encodings of the Unicode scalar
// values, made by encoding every value rather than by decoding bytes, for
// the tests that judge the library's and the generator's UTF-8 against it;
// and the sequences at the edges of what it holds.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_UTF8_MODEL_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_UTF8_MODEL_HPP

#include <string>
#include <string_view>
#include <vector>

namespace builtin_tree::testing {

// Whether `bytes` is a run of encodings of scalar values, one after another.
[[nodiscard]] bool encodes_scalar_values(std::string_view bytes);

// A sequence at an edge, and whether the model holds it.
struct utf8_edge {
  std::string label;  // "E0 BF 80: the last byte that E0 takes next"
  std::string bytes;
  bool well_formed = false;
};

// For every byte as the first of a sequence: one that starts no encoding,
// alone and before the first and the last continuation byte, and before
// three, as a lead of four bytes would be; for the others, at each place after
// it, with the other places as in the least encoding that starts with it,
// the first and the last byte that an encoding has there and the bytes just
// outside them, and that least encoding cut short after each of its bytes.
[[nodiscard]] std::vector<utf8_edge> utf8_edges();

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_UTF8_MODEL_HPP
