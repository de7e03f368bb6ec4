// make_tree DIR FANOUT: makes DIR/t, the root of a tree of FANOUT
// directories a000..., each of FANOUT directories b000..., each of FANOUT
// files c000... (tree_shape.hpp). The files are empty, except the one
// the benchmark reads, so that a million of them take no data blocks. Writes
// DIR/made last, for the build to depend on.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "tree_shape.hpp"

namespace {

namespace fs = std::filesystem;

bool fail(const std::string& path, const std::string& reason) {
  static_cast<void>(std::fprintf(stderr, "make_tree: %s: %s\n", path.c_str(), reason.c_str()));
  return false;
}

bool make_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  return out ? true : fail(path, std::strerror(errno));
}

bool make_dir(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return error ? fail(path, error.message()) : true;
}

bool make_tree(const std::string& root, int fanout) {
  const std::string deep_file = root + "/" + tree_shape::deep_file(fanout);
  for (int a = 0; a < fanout; ++a) {
    for (int b = 0; b < fanout; ++b) {
      std::string dir = root;
      dir.append("/").append(tree_shape::name('a', a)).append("/").append(tree_shape::name('b', b));
      if (!make_dir(dir)) return false;
      for (int c = 0; c < fanout; ++c) {
        std::string file = dir;
        file.append("/").append(tree_shape::name('c', c));
        const std::string_view content = file == deep_file ? tree_shape::deep_content : "";
        if (!make_file(file, content)) return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int fanout = 0;
  const std::string_view count = argc == 3 ? argv[2] : "";
  const auto [end, parsed] = std::from_chars(count.data(), count.data() + count.size(), fanout);
  if (argc != 3 || parsed != std::errc{} || end != count.data() + count.size() || fanout < 1 ||
      fanout > 999) {
    static_cast<void>(std::fputs("usage: make_tree DIR FANOUT (1 to 999)\n", stderr));
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code error;
  fs::remove_all(dir, error);
  if (error) {
    static_cast<void>(fail(dir.string(), error.message()));
    return 1;
  }
  const std::string root = (dir / "t").string();
  const bool made =
      make_dir(root) && make_tree(root, fanout) && make_file((dir / "made").string(), "");
  return made ? 0 : 1;
}
