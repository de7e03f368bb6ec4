// Writes the data sets of run.sh: files of random bytes, in one of three
// shapes, below a directory that must not exist yet.
//
//   make_data deep <dir> <top> <mid> <leaf> <files>
//       <dir>/aI/bJ/cK/fNN: top x mid x leaf directories three levels down,
//       each with <files> files of one size from 1 to 8 KiB
//   make_data wide <dir> <dirs> <files> <size>
//       <dir>/dI/fNNN: <dirs> directories of <files> files of <size> bytes
//   make_data one <dir> <mib>
//       <dir>/big.bin, one file of <mib> MiB
//   make_data copies <dir> <dirs> <files> <originals>
//       <dir>/dI/fNNN: <dirs> directories of <files> files of 1 to 8 KiB,
//       numbered across them; each odd-numbered file is a copy of one of
//       the first <originals> even-numbered ones, each even-numbered file
//       holds bytes of its own
//
// The bytes come from a fixed seed, so that each run lays in the same data.
// No file starts with a byte-order mark of an encoding other than UTF-8,
// which clang's #embed refuses to read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: fast, and random enough for bytes that no one reads.
class random_bytes {
 public:
  void fill(std::span<unsigned char> out) {
    std::size_t i = 0;
    for (; i + 8 <= out.size(); i += 8) {
      const std::uint64_t word = next();
      std::memcpy(out.data() + i, &word, 8);
    }
    if (i < out.size()) {
      const std::uint64_t word = next();
      std::memcpy(out.data() + i, &word, out.size() - i);
    }
  }

 private:
  std::uint64_t next() {
    std::uint64_t z = state_ += 0x9e3779b97f4a7c15U;
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9U;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebU;
    return z ^ (z >> 31U);
  }

  std::uint64_t state_ = 0x243f6a8885a308d3U;
};

// The byte-order marks that clang refuses to read a file with, #embed too.
constexpr std::array<std::string_view, 10> refused_marks{
    std::string_view("\x00\x00\xFE\xFF", 4), std::string_view("\xFF\xFE\x00\x00", 4),
    std::string_view("\xFE\xFF", 2),         std::string_view("\xFF\xFE", 2),
    std::string_view("\x2B\x2F\x76", 3),     std::string_view("\xF7\x64\x4C", 3),
    std::string_view("\xDD\x73\x66\x73", 4), std::string_view("\x0E\xFE\xFF", 3),
    std::string_view("\xFB\xEE\x28", 3),     std::string_view("\x84\x31\x95\x33", 4)};

bool starts_with_refused_mark(std::span<const unsigned char> bytes) {
  return std::any_of(refused_marks.begin(), refused_marks.end(), [bytes](std::string_view mark) {
    return bytes.size() >= mark.size() && std::memcmp(bytes.data(), mark.data(), mark.size()) == 0;
  });
}

// Flips the first byte's low bit while the file starts with a refused mark:
// once is enough for each of them.
void clear_refused_mark(std::span<unsigned char> bytes) {
  while (starts_with_refused_mark(bytes)) {
    bytes[0] = static_cast<unsigned char>(bytes[0] ^ 1U);
  }
}

[[noreturn]] void fail(const std::string& what) {
  (void)std::fprintf(stderr, "make_data: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void make_dir(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) {
    fail("cannot make " + path);
  }
}

class writer {
 public:
  // Writes one file of `size` random bytes, through a buffer of 1 MiB.
  void write(const std::string& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      fail("cannot make " + path);
    }
    bool first = true;
    while (size > 0) {
      const std::size_t chunk = std::min(size, buffer_.size());
      const std::span<unsigned char> bytes(buffer_.data(), chunk);
      random_.fill(bytes);
      if (first) {
        clear_refused_mark(bytes);
        first = false;
      }
      std::size_t done = 0;
      while (done < chunk) {
        const ssize_t n = ::write(fd, bytes.data() + done, chunk - done);
        if (n < 0) {
          fail("cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
      }
      size -= chunk;
    }
    if (::close(fd) != 0) {
      fail("cannot write " + path);
    }
  }

  // Writes a copy of the file at `from`, of `size` bytes.
  void copy(const std::string& from, const std::string& path, std::size_t size) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0 || ::read(in, buffer_.data(), size) != static_cast<ssize_t>(size) ||
        ::close(in) != 0) {
      fail("cannot read " + from);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, buffer_.data(), size) != static_cast<ssize_t>(size) ||
        ::close(fd) != 0) {
      fail("cannot write " + path);
    }
  }

 private:
  random_bytes random_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(std::size_t{1} << 20U);
};

std::string numbered(std::string_view prefix, std::size_t n, int width) {
  std::array<char, 32> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), n);
  std::string text(digits.data(), end);
  if (static_cast<int>(text.size()) < width) {
    text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  }
  return std::string(prefix) + text;
}

std::size_t number(const char* text) {
  std::size_t value = 0;
  const std::string_view view(text);
  const auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size()) {
    (void)std::fprintf(stderr, "make_data: \"%s\" is not a number\n", text);
    std::exit(2);
  }
  return value;
}

// The file size of leaf directory `leaf`, from 1 to 8 KiB across them.
std::size_t deep_size(std::size_t leaf) { return 1024 + leaf * 2671 % 7169; }

int usage() {
  (void)std::fputs(
      "usage: make_data deep <dir> <top> <mid> <leaf> <files>\n"
      "       make_data wide <dir> <dirs> <files> <size>\n"
      "       make_data one <dir> <mib>\n"
      "       make_data copies <dir> <dirs> <files> <originals>\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    return usage();
  }
  const std::string dir(args[1]);
  writer out;
  if (args[0] == "deep" && args.size() == 6) {
    const std::size_t top = number(argv[3]);
    const std::size_t mid = number(argv[4]);
    const std::size_t leaves = number(argv[5]);
    const std::size_t files = number(argv[6]);
    make_dir(dir);
    std::size_t leaf = 0;
    for (std::size_t a = 0; a < top; ++a) {
      const std::string a_dir = dir + "/" + numbered("a", a, 0);
      make_dir(a_dir);
      for (std::size_t b = 0; b < mid; ++b) {
        const std::string b_dir = a_dir + "/" + numbered("b", b, 0);
        make_dir(b_dir);
        for (std::size_t c = 0; c < leaves; ++c, ++leaf) {
          const std::string c_dir = b_dir + "/" + numbered("c", c, 0);
          make_dir(c_dir);
          for (std::size_t f = 0; f < files; ++f) {
            out.write(c_dir + "/" + numbered("f", f, 2), deep_size(leaf));
          }
        }
      }
    }
    return 0;
  }
  if (args[0] == "wide" && args.size() == 5) {
    const std::size_t dirs = number(argv[3]);
    const std::size_t files = number(argv[4]);
    const std::size_t size = number(argv[5]);
    make_dir(dir);
    for (std::size_t d = 0; d < dirs; ++d) {
      const std::string d_dir = dir + "/" + numbered("d", d, 0);
      make_dir(d_dir);
      for (std::size_t f = 0; f < files; ++f) {
        out.write(d_dir + "/" + numbered("f", f, 3), size);
      }
    }
    return 0;
  }
  if (args[0] == "copies" && args.size() == 5) {
    const std::size_t dirs = number(argv[3]);
    const std::size_t files = number(argv[4]);
    const std::size_t originals = number(argv[5]);
    if (originals == 0) return usage();
    make_dir(dir);
    std::vector<std::string> paths;
    std::vector<std::size_t> sizes;
    for (std::size_t d = 0; d < dirs; ++d) {
      const std::string d_dir = dir + "/" + numbered("d", d, 0);
      make_dir(d_dir);
      for (std::size_t f = 0; f < files; ++f) {
        const std::size_t k = paths.size();
        paths.push_back(d_dir + "/" + numbered("f", f, 3));
        if (k % 2 == 0) {
          sizes.push_back(deep_size(k));
          out.write(paths.back(), sizes.back());
        } else {
          const std::size_t original = k / 2 % originals * 2;
          sizes.push_back(sizes[original]);
          out.copy(paths[original], paths.back(), sizes.back());
        }
      }
    }
    return 0;
  }
  if (args[0] == "one" && args.size() == 3) {
    make_dir(dir);
    out.write(dir + "/big.bin", number(argv[3]) << 20U);
    return 0;
  }
  return usage();
}
