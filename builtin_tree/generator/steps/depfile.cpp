#include "depfile.hpp"

#include <algorithm>
#include <string_view>

#include "walk/platform/platform.hpp"

namespace builtin_tree::gen {

namespace {

// Bytes that Make, Ninja and CMake's depfile reader all take literally
// anywhere in a name; a space is escaped with a backslash, which all of
// them understand. Not among them: '\'', '&' and '"', which end a name for
// Ninja 1.11, and '[', '*' and '?', which Make expands as a pattern.
bool plain(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' ||
         c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == '@' || c == ' ' ||
         c == '(' || c == ')' || c == '!' || c == '~' || c == ']' || c >= 0x80;
}

// Make loses an escaped space at the end of a name, takes a name that
// starts with '~' for a home directory and one that ends with ')' for a
// member of an archive.
bool spellable(std::string_view path) {
  path.remove_prefix(platform::drive_size(path));  // "C:" on Windows
  if (path.starts_with('~') || path.ends_with(' ') || path.ends_with(')')) return false;
  return std::all_of(path.begin(), path.end(),
                     [](char c) { return plain(static_cast<unsigned char>(c)); });
}

std::string spelled(std::string_view path) {
  std::string out;
  for (const char c : path) {
    if (c == ' ') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

status write_depfile(const depfile_options& depfile, const std::string& target,
                     std::span<const std::string> paths, platform::file_time modified) {
  if (!spellable(target)) {
    return failure{target, "cannot be named in a depfile; choose a plainer output path"};
  }
  const std::string links = depfile.path + ".links";
  if (!spellable(links)) {
    return failure{depfile.path, "cannot be named in a depfile; choose a plainer depfile path"};
  }
  // Refused, when it may not be replaced, before any link is touched.
  platform::output_file file;
  if (status s = file.create(depfile.path)) return s;
  std::size_t kept = 0;
  if (status s = platform::link_directory(links, !depfile.stable, kept)) return s;

  std::vector<std::string> names;
  std::size_t link_count = 0;
  for (const std::string& path : paths) {
    if (!depfile.stable && spellable(path)) {
      names.push_back(spelled(path));
      continue;
    }
    const std::string link = links + "/" + std::to_string(link_count++);
    if (status s =
            depfile.stable ? platform::point_link(path, link) : platform::make_link(path, link)) {
      return s;
    }
    names.push_back(spelled(link));
  }
  if (depfile.stable && link_count < kept) {
    std::string whole_target;
    if (status s = platform::absolute(target, whole_target)) return s;
    for (std::size_t i = link_count; i < kept; ++i) {
      if (status s = platform::point_link(whole_target, links + "/" + std::to_string(i))) return s;
    }
  }
  std::string out = spelled(target) + ":";
  for (const std::string& name : names) out.append(" \\\n  ").append(name);
  out += "\n";
  // An empty rule for them, so that Make takes a file gone from the tree for
  // a change rather than a missing prerequisite. One rule with every name as
  // a target, which Make reads as one rule each: CMake drops rules without
  // prerequisites one by one, in time quadratic in their number.
  out += "\n";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out.append(i == 0 ? "" : " \\\n  ").append(names[i]);
  }
  out += ":\n";
  if (status s = file.write(out)) return s;
  return file.commit(modified);
}

}  // namespace builtin_tree::gen
