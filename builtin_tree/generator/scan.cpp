#include "scan.hpp"

#include <builtin_tree/tree.hpp>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Opening proves the file readable now rather than when the assembler gets to
// it. O_NONBLOCK keeps a file swapped for a FIFO meanwhile from hanging us.
status check_readable(const std::string& path) {
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return failure{path, unreadable(errno)};
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return failure{path, kind_reason(st.st_mode)};
  return std::nullopt;
}

status read_names(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return failure{path, unreadable(errno)};
  while (true) {
    errno = 0;
    const dirent* item = ::readdir(dir);  // NOLINT(concurrency-mt-unsafe)
    if (item == nullptr) break;
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error_number = errno;
  ::closedir(dir);
  if (error_number != 0) return failure{path, unreadable(error_number)};
  return std::nullopt;
}

// Fills `dir` with what is below `path`. The directory is read whole and
// closed before descending, so deep trees do not run out of descriptors.
status scan_dir(const std::string& path, node& dir) {
  std::vector<std::string> names;
  if (status s = read_names(path, names)) return s;
  for (std::string& name : names) {
    std::string child_path = path + "/" + name;
    if (!valid_utf8(name)) {
      return failure{child_path,
                     "name is not well-formed UTF-8, so no path could open it"};
    }
    struct stat st {};
    if (::lstat(child_path.c_str(), &st) != 0) {
      return failure{child_path, system_reason(errno)};
    }
    if (S_ISDIR(st.st_mode)) {
      node& child = dir.children.emplace_back(
          node{std::move(name), std::move(child_path), true, {}});
      if (status s = scan_dir(child.source, child)) return s;
    } else if (S_ISREG(st.st_mode)) {
      if (status s = check_readable(child_path)) return s;
      dir.children.push_back(node{std::move(name), std::move(child_path), false, {}});
    } else {
      return failure{child_path, kind_reason(st.st_mode)};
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
    std::string path = dir == "." ? base : base + "/" + dir;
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
