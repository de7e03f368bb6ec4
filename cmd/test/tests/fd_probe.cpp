// Writes into the file argv[1] the number that file was opened as, then where
// descriptors 0, 1 and 2 lead ("closed" when they do not), one per line.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  std::string report = std::to_string(fd) + "\n";
  for (int i = 0; i < 3; ++i) {
    std::array<char, 256> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(i);
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    report += n > 0 ? std::string(target.data(), static_cast<std::size_t>(n)) : "closed";
    report += "\n";
  }
  return ::write(fd, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
}
