// The fenced code blocks of README.md and docs/*.md, for the tests that
// build or run them. Each block names itself in its info string,
// ```<language> <name>, and a test takes it by that name with doc_block(),
// so that what the pages show is what the tests build.
#ifndef BUILTIN_TREE_TESTS_SUPPORT_DOC_BLOCKS_HPP
#define BUILTIN_TREE_TESTS_SUPPORT_DOC_BLOCKS_HPP

#include <string>
#include <string_view>
#include <vector>

namespace builtin_tree::testing {

struct shown_block {
  std::string page;  // relative to the repository: "README.md", "docs/cmake.md"
  int line = 0;      // of the opening fence
  std::string language;
  std::string name;  // empty where the info string names none
  std::string text;  // without the fences, each line ending in a newline
};

// The pages that show code: README.md and docs/*.md, relative to the
// repository, in byte order.
[[nodiscard]] std::vector<std::string> doc_pages();

struct page_line {
  int number = 0;
  std::string text;      // without its newline
  bool in_code = false;  // a fence's own line, or a line between fences
};

// The lines of one of the pages.
[[nodiscard]] std::vector<page_line> page_lines(const std::string& page);

// Every fenced block of the pages, in order.
[[nodiscard]] std::vector<shown_block> doc_blocks();

// Each place in the pages that shows code outside a fence, an indented code
// block, as "<page>:<line>".
[[nodiscard]] std::vector<std::string> unfenced_code();

// The text of the one block named `name`; empty, with a failure, where no
// block or more than one has that name.
[[nodiscard]] std::string doc_block(std::string_view name);

// `text` with each occurrence of `placeholder` made `value`, for a block that
// names a path of the user's own ("<repository>", "<prefix>"); fails where
// the text holds none.
[[nodiscard]] std::string filled(const std::string& text, std::string_view placeholder,
                                 std::string_view value);

}  // namespace builtin_tree::testing

#endif  // BUILTIN_TREE_TESTS_SUPPORT_DOC_BLOCKS_HPP
