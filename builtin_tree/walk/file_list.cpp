#include "file_list.hpp"

#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <utility>

#include "escape.hpp"

namespace builtin_tree::gen {

namespace {

std::string at_line(const std::string& list, std::size_t line) {
  return list + ":" + std::to_string(line);
}

// Splits `line` into its two fields, unescaped; an empty reason on success.
std::string split_line(std::string_view line, std::string& tree_path, std::string& source) {
  if (line.empty()) return "is empty: each line is <tree path><TAB><source>";
  if (line.find('\0') != std::string_view::npos) return "holds a NUL byte, which no path can";
  const std::size_t tab = line.find('\t');
  if (!unescape_field(line.substr(0, tab), tree_path)) return std::string(unescaped_backslash);
  if (tab == std::string_view::npos) return "has no tab between the tree path and the source";
  const std::size_t second = line.find('\t', tab + 1);
  if (!unescape_field(line.substr(tab + 1, second - tab - 1), source)) {
    return std::string(unescaped_backslash);
  }
  if (second != std::string_view::npos) return "holds a second tab: escape a tab in a name as \\t";
  if (source.empty()) return "names no source after its tab";
  return {};
}

// A path of the tree as the list builds it: a file, or a directory made up
// for the first file below it.
struct draft {
  std::string_view name;
  const listed_file* file = nullptr;   // a file's entry
  const listed_file* first = nullptr;  // a directory's first entry below it
  std::unordered_map<std::string_view, draft*> children;
};

// Puts `entry` below `root`, making up the directories between; fails where
// another entry puts a file at its path, or one on the way, or needs a
// directory at its path. Each element is hashed once.
status place(draft& root, std::deque<draft>& drafts, const listed_file& entry,
             const std::string& list) {
  const auto refused = [&](const listed_file& other, const std::string& what) {
    return failure{at_line(list, entry.line),
                   "puts " + printable(entry.source) + " at " + printable(entry.tree_path) +
                       ", but line " + std::to_string(other.line) + " puts " +
                       printable(other.source) + " at " + printable(other.tree_path) + what};
  };
  draft* at = &root;
  std::string_view rest = entry.tree_path;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    auto [it, made] = at->children.try_emplace(name, nullptr);
    if (made) {
      drafts.push_back(draft{name, nullptr, &entry, {}});
      it->second = &drafts.back();
    }
    draft& child = *it->second;
    if (child.file != nullptr) {
      return refused(*child.file, slash == std::string_view::npos ? ", too" : ", a file");
    }
    if (slash == std::string_view::npos) {
      if (!made) return refused(*child.first, ", below it");
      child.file = &entry;
      return std::nullopt;
    }
    at = &child;
    rest.remove_prefix(slash + 1);
  }
}

// The node of `d`, its children in byte order of their names, each file's
// source found from `base`.
node node_of(const draft& d, const std::string& base) {
  node n{std::string(d.name), {}, d.file == nullptr, {}, 0, 0, 0, {}, 0, {}};
  if (d.file != nullptr) {
    const std::string& source = d.file->source;
    n.source =
        source.front() == '/' || platform::drive_size(source) > 0 ? source : base + "/" + source;
    return n;
  }
  n.children.reserve(d.children.size());
  for (const auto& [name, child] : d.children) n.children.push_back(node_of(*child, base));
  std::sort(n.children.begin(), n.children.end(),
            [](const node& a, const node& b) { return a.name < b.name; });
  return n;
}

// Where the sources are opened from: the directory of the last one, kept
// open for the next file in it, and whether links are followed.
struct source_dir {
  bool follow_links = false;
  std::string path;
  platform::handle handle;
};

// Opens the regular file at `path` from its directory: a link there not
// followed, or laid in as what it leads to.
status open_source(const std::string& path, source_dir& dir, platform::handle& opened,
                   platform::file_info& info) {
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return failure{path, "is a directory, not a file"};
  }
  std::string parent = path.substr(0, std::max<std::size_t>(slash, 1));
  if (!dir.handle.is_open() || dir.path != parent) {
    dir.handle = platform::handle();
    if (status s = platform::open_directory(parent, dir.handle)) return s;
    dir.path = std::move(parent);
  }
  platform::kind k = platform::kind::unknown;
  if (status s = dir.follow_links
                     ? platform::open_followed(dir.handle, name, path, true, opened, info, k)
                     : platform::open_file(dir.handle, name, path, opened, info, k)) {
    return s;
  }
  if (k == platform::kind::directory) return failure{path, "is a directory, not a file"};
  if (opened.is_open()) return std::nullopt;
  return failure{path, kind_reason(k)};
}

// Hands each file below `dir` to `sink`, in the order of its node.
status read_files(node& dir, source_dir& parent, content_sink& sink, output_guard& guard) {
  for (node& child : dir.children) {
    if (child.is_dir) {
      if (status s = read_files(child, parent, sink, guard)) return s;
      continue;
    }
    platform::handle opened;
    if (status s = open_source(child.source, parent, opened, child.seen)) return s;
    if (status s = guard.check(child.seen.id, child.source)) return s;
    child.size = child.seen.size;
    placement placed;
    if (status s = sink.add(opened, child.source, child.seen, placed)) return s;
    child.offset = placed.offset;
    child.encoded = placed.encoded;
  }
  return std::nullopt;
}

}  // namespace

status parse_file_list(std::string_view bytes, const std::string& list,
                       std::vector<listed_file>& out) {
  std::size_t line = 0;
  while (!bytes.empty()) {
    ++line;
    const std::size_t end = bytes.find('\n');
    listed_file& entry = out.emplace_back(listed_file{{}, {}, line});
    if (std::string reason = split_line(bytes.substr(0, end), entry.tree_path, entry.source);
        !reason.empty()) {
      return failure{at_line(list, line), std::move(reason)};
    }
    if (entry.tree_path == ".") {
      return failure{at_line(list, line), "puts a file at the tree path \".\", the root"};
    }
    if (!valid_path(entry.tree_path)) {
      return failure{at_line(list, line),
                     "the tree path \"" + printable(entry.tree_path) +
                         "\" is not valid: it must be relative, with no empty, \".\" or \"..\" "
                         "element, and well-formed UTF-8"};
    }
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
  }
  return std::nullopt;
}

status scan_list(const std::string& base, const std::string& list, bool follow_links,
                 content_sink& sink, output_guard& guard, node& root, std::vector<input>& read) {
  read.clear();
  input& of_list = read.emplace_back();
  if (status s = platform::absolute(list, of_list.path)) return s;
  // Looked at before it is read, so that an edit meanwhile shows.
  const std::optional<platform::file_info> seen = platform::info_at(of_list.path);
  std::string bytes;
  if (status s = platform::read_whole(list, bytes)) return s;
  if (!seen) return failure{list, std::string(changed_while_read)};
  of_list.seen = *seen;
  std::vector<listed_file> entries;
  if (status s = parse_file_list(bytes, list, entries)) return s;
  std::deque<draft> drafts;
  draft top;
  for (const listed_file& entry : entries) {
    if (status s = place(top, drafts, entry, list)) return s;
  }
  root = node_of(top, base);
  source_dir parent{follow_links, {}, {}};
  if (status s = read_files(root, parent, sink, guard)) return s;
  const std::vector<input> files = inputs_of(root);
  read.insert(read.end(), files.begin(), files.end());
  return std::nullopt;
}

}  // namespace builtin_tree::gen
