#include "scan.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <builtin_tree/tree.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

#include "../src/utf8.hpp"

namespace builtin_tree::gen {

namespace {

constexpr std::string_view not_embeddable = ", which cannot be embedded";

std::string kind_reason(mode_t mode) {
  std::string kind = "is a special file";
  if (S_ISLNK(mode)) kind = "is a symbolic link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) kind = "is a device";
  if (S_ISFIFO(mode)) kind = "is a FIFO";
  if (S_ISSOCK(mode)) kind = "is a socket";
  return kind.append(not_embeddable);
}

std::string unreadable(int error_number) {
  return "cannot be read: " + system_reason(error_number);
}

struct listed {
  std::string name;
  unsigned char type;  // d_type: DT_UNKNOWN where the file system does not say
};

// Reads `dir` whole. Each file listed as regular is checked for reading
// there, through the directory's descriptor: one call per file, without
// resolving its path again.
status read_dir(const std::string& path, DIR* dir, std::vector<listed>& items) {
  while (true) {
    errno = 0;
    const dirent* item = ::readdir(dir);  // NOLINT(concurrency-mt-unsafe)
    if (item == nullptr) break;
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    if (item->d_type == DT_REG && ::faccessat(::dirfd(dir), item->d_name, R_OK, 0) != 0) {
      return failure{path + "/" + std::string(name), unreadable(errno)};
    }
    items.push_back({std::string(name), item->d_type});
  }
  if (errno != 0) return failure{path, unreadable(errno)};
  return std::nullopt;
}

// The kind of entry `path` is, as a file type of st_mode.
status kind_of(const std::string& path, unsigned char type, mode_t& mode) {
  if (type != DT_UNKNOWN) {
    mode = DTTOIF(type);
    return std::nullopt;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failure{path, system_reason(errno)};
  mode = st.st_mode;
  if (S_ISREG(mode) && ::access(path.c_str(), R_OK) != 0) {
    return failure{path, unreadable(errno)};
  }
  return std::nullopt;
}

// Fills `dir` with what is below `path`. The directory is read whole and
// closed before descending, so deep trees do not run out of descriptors.
status scan_dir(const std::string& path, node& dir) {
  std::vector<listed> items;
  DIR* handle = ::opendir(path.c_str());
  if (handle == nullptr) return failure{path, unreadable(errno)};
  status listing = read_dir(path, handle, items);
  ::closedir(handle);
  if (listing) return listing;
  for (listed& item : items) {
    std::string child_path = path + "/" + item.name;
    if (!valid_utf8(item.name)) {
      return failure{child_path, "name is not well-formed UTF-8, so no path could open it"};
    }
    // Every path is used whole later, by the assembler among others.
    if (child_path.size() >= PATH_MAX) return failure{child_path, system_reason(ENAMETOOLONG)};
    mode_t mode = 0;
    if (status s = kind_of(child_path, item.type, mode)) return s;
    if (S_ISDIR(mode)) {
      node& child =
          dir.children.emplace_back(node{std::move(item.name), std::move(child_path), true, {}});
      if (status s = scan_dir(child.source, child)) return s;
    } else if (S_ISREG(mode)) {
      dir.children.push_back(node{std::move(item.name), std::move(child_path), false, {}});
    } else {
      return failure{child_path, kind_reason(mode)};
    }
  }
  return std::nullopt;
}

// The node at `dir` below `root`, made up where missing; null when `dir`
// overlaps a directory laid in before.
node* place(node& root, std::string_view dir) {
  if (dir == ".") return root.children.empty() && root.source.empty() ? &root : nullptr;
  if (!root.source.empty()) return nullptr;
  node* at = &root;
  bool made = false;
  while (!dir.empty()) {
    const std::size_t slash = dir.find('/');
    const std::string_view element = dir.substr(0, slash);
    dir = slash == std::string_view::npos ? std::string_view{} : dir.substr(slash + 1);
    auto it = std::find_if(at->children.begin(), at->children.end(),
                           [&](const node& n) { return n.name == element; });
    made = it == at->children.end();
    if (made) {
      at = &at->children.emplace_back(node{std::string(element), {}, true, {}});
    } else if (!it->source.empty()) {
      return nullptr;
    } else {
      at = &*it;
    }
  }
  return made ? at : nullptr;
}

void sort_by_name(node& dir) {
  std::sort(dir.children.begin(), dir.children.end(),
            [](const node& a, const node& b) { return a.name < b.name; });
  for (node& child : dir.children) sort_by_name(child);
}

}  // namespace

status scan(const std::string& base, std::span<const std::string> dirs, node& root) {
  root = node{{}, {}, true, {}};
  for (const std::string& dir : dirs) {
    if (!valid_path(dir)) {
      return failure{dir,
                     "not a valid path: it must be relative, with no empty, "
                     "\".\" or \"..\" element"};
    }
    std::string path = base;
    if (dir != ".") path.append("/").append(dir);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return failure{path, system_reason(errno)};
    if (!S_ISDIR(st.st_mode)) return failure{path, "not a directory"};
    node* at = place(root, dir);
    if (at == nullptr) return failure{dir, "overlaps another directory to embed"};
    at->source = std::move(path);
    if (status s = scan_dir(at->source, *at)) return s;
  }
  sort_by_name(root);
  return std::nullopt;
}

}  // namespace builtin_tree::gen
