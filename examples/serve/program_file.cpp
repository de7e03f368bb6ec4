#include "program_file.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace serve {

namespace {

// The main program's read-only loaded segments, none that relocations
// write to at start (its RELRO).
int collect_segments(dl_phdr_info* info, std::size_t /*size*/, void* data) {
  auto& segments = *static_cast<std::vector<program_file::segment>*>(data);
  // NOLINTBEGIN(cppcoreguidelines-pro-bounds-pointer-arithmetic): the ELF program headers
  const ElfW(Phdr)* relro = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO) relro = &info->dlpi_phdr[i];
  }
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& h = info->dlpi_phdr[i];
    if (h.p_type != PT_LOAD || (h.p_flags & PF_W) != 0 || h.p_filesz == 0) continue;
    if (relro != nullptr && relro->p_vaddr < h.p_vaddr + h.p_filesz &&
        h.p_vaddr < relro->p_vaddr + relro->p_memsz) {
      continue;
    }
    const std::uintptr_t start = info->dlpi_addr + h.p_vaddr;
    segments.push_back({start, start + h.p_filesz, static_cast<off_t>(h.p_offset)});
  }
  // NOLINTEND(cppcoreguidelines-pro-bounds-pointer-arithmetic)
  // The first object is the program itself.
  return 1;
}

// Whether the file holds the segment's bytes at its offset, at both of its
// ends.
bool file_holds(int fd, const program_file::segment& s) {
  std::array<char, 4096> read{};
  const std::size_t size = s.end - s.start;
  const std::size_t length = std::min(size, read.size());
  for (const std::size_t at : {std::size_t{0}, size - length}) {
    const ssize_t got = pread(fd, read.data(), length, s.offset + static_cast<off_t>(at));
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the segment's bytes in memory
    const auto* memory = reinterpret_cast<const char*>(s.start + at);
    if (got != static_cast<ssize_t>(length) || std::memcmp(read.data(), memory, length) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

program_file::program_file() : fd_(open("/proc/self/exe", O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  dl_iterate_phdr(collect_segments, &segments_);
  std::erase_if(segments_, [this](const segment& s) { return !file_holds(fd_, s); });
}

program_file::~program_file() {
  if (fd_ >= 0) close(fd_);
}

std::optional<off_t> program_file::offset_of(std::string_view bytes) const noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  for (const segment& s : segments_) {
    if (start >= s.start && start <= s.end && bytes.size() <= s.end - start) {
      return s.offset + static_cast<off_t>(start - s.start);
    }
  }
  return std::nullopt;
}

}  // namespace serve
