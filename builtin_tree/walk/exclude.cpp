#include "exclude.hpp"

#include <span>

#include "src/utf8.hpp"

namespace builtin_tree::gen {

namespace {

// The bytes of the character that starts `text`: a lead byte and the
// continuation bytes after it.
std::size_t character_size(std::string_view text) {
  std::size_t size = 1;
  while (size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0U) == 0x80U) ++size;
  return size;
}

// Whether the element `name` matches `glob`, one element of a pattern.
bool matches_element(std::string_view glob, std::string_view name) {
  // The last `*` seen and where in `name` its match ends so far: a
  // mismatch after it lets it take one character more.
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  std::size_t g = 0;
  std::size_t n = 0;
  while (n < name.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = ++g;
      star_name = n;
      continue;
    }
    if (g < glob.size() && glob[g] == '?') {
      ++g;
      n += character_size(name.substr(n));
      continue;
    }
    if (g < glob.size()) {
      const std::size_t plain = glob[g] == '\\' && g + 1 < glob.size() ? g + 1 : g;
      if (glob[plain] == name[n]) {
        g = plain + 1;
        ++n;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    g = star;
    star_name += character_size(name.substr(star_name));
    n = star_name;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

// Whether the elements of `path` match those of a pattern.
bool matches(std::span<const std::string> globs, std::span<const std::string_view> path) {
  if (globs.empty()) return path.empty();
  // A last "**" is everything below, not what is above it.
  if (globs.size() == 1 && globs.front() == "**") return !path.empty();
  if (globs.front() == "**") {
    for (std::size_t skipped = 0; skipped <= path.size(); ++skipped) {
      if (matches(globs.subspan(1), path.subspan(skipped))) return true;
    }
    return false;
  }
  return !path.empty() && matches_element(globs.front(), path.front()) &&
         matches(globs.subspan(1), path.subspan(1));
}

failure malformed(std::string_view pattern, std::string_view why) {
  return failure{"--exclude " + std::string(pattern), "is not a pattern: " + std::string(why)};
}

}  // namespace

status exclusions::add(std::string_view text) {
  if (!valid_utf8(text)) return malformed(text, "it is not well-formed UTF-8");
  if (text.starts_with('/')) return malformed(text, "it is absolute; it must be relative");
  pattern p;
  std::string_view rest = text;
  p.directory_only = rest.ends_with('/');
  if (p.directory_only) rest.remove_suffix(1);
  if (rest.empty()) return malformed(text, "it is empty");
  const bool anchored = rest.find('/') != std::string_view::npos;
  if (!anchored) p.elements.emplace_back("**");
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    if (element.empty() || element == "." || element == "..") {
      return malformed(text, "it has an empty, \".\" or \"..\" element");
    }
    p.elements.emplace_back(element);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  patterns_.push_back(std::move(p));
  return std::nullopt;
}

bool exclusions::excludes(std::string_view path, bool is_dir) const {
  if (patterns_.empty()) return false;
  std::vector<std::string_view> elements;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    elements.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (const pattern& p : patterns_) {
    if ((is_dir || !p.directory_only) && matches(p.elements, elements)) return true;
  }
  return false;
}

}  // namespace builtin_tree::gen
