// Makes the tree fixture under argv[1]/tricky: names that must survive code
// generation and depfiles unchanged, siblings whose order a full-path sort or
// a signed compare gets wrong, an empty directory (which git cannot hold), and
// contents that must come back byte for byte. Each file holds its own name,
// but for the two binary ones.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

using namespace std::string_literals;

namespace {

bool make_dir(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// 256 bytes 0x00..0xFF.
std::string all_bytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// A little over 1 MiB that no shift or truncation leaves the same.
std::string big() {
  std::string bytes;
  for (unsigned i = 0; i < (1U << 20U) + 7; ++i) {
    bytes += static_cast<char>((i * 2654435761U) >> 24U);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    static_cast<void>(std::fputs("usage: make_fixture DIR\n", stderr));
    return 2;
  }
  const std::string root = argv[1] + "/tricky"s;
  const std::string_view dirs[] = {"",      "/x",      "/x-y",      "/empty_dir", "/c*",
                                   "/deep", "/deep/a", "/deep/a/b", "/ünï"};
  const std::string_view named_files[] = {"/x/inner.txt",
                                          "/x-y/other.txt",
                                          "/x.txt",
                                          "/x0",
                                          "/a b",
                                          "/quote\"d",
                                          "/back\\slash",
                                          "/new\nline",
                                          "/tab\tcr\r",
                                          "/c*/d",
                                          "/what?",
                                          "/\?\?=tri",
                                          "/-leading",
                                          "/dollar$",
                                          "/colon:",
                                          "/hash#",
                                          "/percent%",
                                          "/semi;colon",
                                          "/eq=ual",
                                          "/paren)\"",
                                          "/trailing space ",
                                          "/trailing tab\t",
                                          "/   ",
                                          "/round (copy)!~]",
                                          "/z",
                                          "/\xC3\xA9",
                                          "/\xE6\x97\xA5\xE6\x9C\xAC.txt",
                                          "/emoji \xF0\x9F\x98\x80",
                                          "/.hidden",
                                          "/deep/a/b/leaf.txt",
                                          "/ünï/x",
                                          "/empty.txt"};
  for (const std::string_view dir : dirs) {
    if (!make_dir(argv[1]) || !make_dir(root + std::string(dir))) {
      std::perror("make_fixture");
      return 1;
    }
  }
  for (const std::string_view file : named_files) {
    const std::string_view name = file.substr(file.rfind('/') + 1);
    const std::string_view content = name == "empty.txt" ? "" : name;
    if (!write_file(root + std::string(file), content)) {
      std::perror("make_fixture");
      return 1;
    }
  }
  // The longest name a file system takes, holding its own name too.
  const std::string longest(255, 'n');
  if (!write_file(root + "/deep/" + longest, longest) ||
      !write_file(root + "/all_bytes.bin", all_bytes()) || !write_file(root + "/big.bin", big())) {
    std::perror("make_fixture");
    return 1;
  }
  return 0;
}
