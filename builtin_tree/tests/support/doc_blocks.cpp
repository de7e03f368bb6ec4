/*
 * Cuts the Markdown pages into lines and blocks by a fence state that flips at each line starting
 * with three backticks. page_lines() reads a page and marks its lines; doc_blocks() follows the
 * same flips to collect blocks, unfenced_code() looks at what is left outside them, and
 * doc_block() picks one block by name. Nothing is kept between calls, so each reads the pages
 * again.
 */
#include "doc_blocks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "consumer.hpp"  // read_whole(), repository()

namespace builtin_tree::testing {

std::vector<std::string> doc_pages() {
  std::vector<std::string> pages;
  for (const fs::directory_entry& e : fs::directory_iterator(repository() / "docs")) {
    if (e.is_regular_file() && e.path().extension() == ".md") {
      pages.push_back("docs/" + e.path().filename().string());
    }
  }
  std::sort(pages.begin(), pages.end());
  // Put in after the sort, yet still in byte order: "R" comes before the "d" of "docs/".
  pages.insert(pages.begin(), "README.md");
  return pages;
}

std::vector<page_line> page_lines(const std::string& page) {
  std::istringstream in(read_whole(repository() / page));
  std::vector<page_line> lines;
  bool fenced = false;
  for (std::string text; std::getline(in, text);) {
    const bool fence = text.starts_with("```");
    // Stored before the state flips, so `fenced || fence` covers both the opening fence, where
    // only `fence` is true, and the closing one.
    lines.push_back({static_cast<int>(lines.size()) + 1, text, fenced || fence});
    if (fence) fenced = !fenced;
  }
  EXPECT_FALSE(fenced) << page << ": a fence that no fence closes";
  return lines;
}

std::vector<shown_block> doc_blocks() {
  std::vector<shown_block> blocks;
  for (const std::string& page : doc_pages()) {
    bool open = false;
    for (const page_line& line : page_lines(page)) {
      if (!line.text.starts_with("```")) {
        if (open) blocks.back().text += line.text + "\n";
        continue;
      }
      open = !open;
      // Closed by the flip just made: this line ends a block and has no info string to read.
      if (!open) continue;
      const std::string info = line.text.substr(3);
      const std::size_t space = info.find(' ');
      // "```cpp demo" gives the language "cpp" and the name "demo". Without a space, substr(0,
      // npos) takes the whole info string as the language.
      blocks.push_back({page, line.number, info.substr(0, space),
                        space == npos ? "" : info.substr(space + 1), ""});
    }
  }
  return blocks;
}

std::vector<std::string> unfenced_code() {
  std::vector<std::string> found;
  for (const std::string& page : doc_pages()) {
    bool after_blank = true;
    for (const page_line& line : page_lines(page)) {
      if (!line.in_code && after_blank && line.text.starts_with("    ")) {
        found.push_back(page + ":" + std::to_string(line.number));
      }
      // Only the first line of an indented run is reported, since the next one follows a line that
      // is not empty.
      after_blank = line.text.empty();
    }
  }
  return found;
}

std::string doc_block(std::string_view name) {
  std::vector<shown_block> named;
  for (shown_block& b : doc_blocks()) {
    if (b.name == name) named.push_back(std::move(b));
  }
  EXPECT_EQ(named.size(), 1U) << "blocks named " << name << " in README.md and docs/*.md";
  return named.size() == 1 ? named.front().text : "";
}

std::string filled(const std::string& text, std::string_view placeholder, std::string_view value) {
  EXPECT_NE(text.find(placeholder), npos) << placeholder << " is not in\n" << text;
  return replaced(text, placeholder, value);
}

}  // namespace builtin_tree::testing
