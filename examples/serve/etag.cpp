#include "etag.hpp"

#include <cstddef>

namespace serve {

std::string etag(const builtin_tree::sha256& digest) { return '"' + digest.hex() + '"'; }

namespace {

// Whether the list of tags `list` names `etag`: "*", or a tag equal to it,
// weak ones too where `weak_matches`.
bool names(std::string_view list, std::string_view etag, bool weak_matches) noexcept {
  std::string_view rest = list;
  for (;;) {
    // Elements are separated by commas and optional spaces or tabs; empty
    // elements are allowed and skipped.
    const std::size_t start = rest.find_first_not_of(" \t,");
    if (start == std::string_view::npos) return false;
    rest.remove_prefix(start);
    if (rest.front() == '*') return true;
    const bool weak = rest.starts_with("W/");
    if (weak) rest.remove_prefix(2);
    if (rest.empty() || rest.front() != '"') return false;
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return false;
    const std::string_view element = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() != ',' && rest.front() != ' ' && rest.front() != '\t') {
      return false;
    }
    if (element == etag && (weak_matches || !weak)) return true;
  }
}

}  // namespace

bool matches_any(std::string_view if_none_match, std::string_view etag) noexcept {
  return names(if_none_match, etag, true);
}

bool matches_strongly(std::string_view if_match, std::string_view etag) noexcept {
  return names(if_match, etag, false);
}

bool if_range_holds(std::string_view if_range, std::string_view etag) noexcept {
  const std::size_t start = if_range.find_first_not_of(" \t");
  if (start == std::string_view::npos || etag.empty()) return false;
  const std::string_view tag = if_range.substr(start, if_range.find_last_not_of(" \t") - start + 1);
  return tag == etag;
}

}  // namespace serve
