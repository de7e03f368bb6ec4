// markers_t: prints, for each file of the tree `t` named on the command line,
// its size and its first and last 8 bytes, so that a test can check a tree of
// gigabytes without printing it.
#include <builtin_tree/tree.hpp>

#include <cstdio>
#include <string_view>

extern const builtin_tree::tree t;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto [bytes, err] = t.read_file(argv[i]);
    if (err) {
      static_cast<void>(std::fprintf(stderr, "%s\n", err->text().c_str()));
      return 1;
    }
    const std::string_view head = bytes.substr(0, 8);
    const std::string_view tail = bytes.substr(bytes.size() < 8 ? 0 : bytes.size() - 8);
    // What does not reach standard output shows in the test as a mismatch.
    static_cast<void>(std::printf("%s %zu ", argv[i], bytes.size()));
    static_cast<void>(std::fwrite(head.data(), 1, head.size(), stdout));
    static_cast<void>(std::fputc(' ', stdout));
    static_cast<void>(std::fwrite(tail.data(), 1, tail.size(), stdout));
    static_cast<void>(std::fputc('\n', stdout));
  }
  return 0;
}
