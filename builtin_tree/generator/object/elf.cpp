// ELF, 32- and 64-bit, either byte order, any machine: a relocatable object
// with the tree's section, the note that the stack need not be executable,
// the reference's program properties, and a symbol table holding the tree's
// variable. Names and values as the System V ABI's gABI gives them.
#include <string_view>
#include <vector>

#include "formats.hpp"

namespace builtin_tree::gen {

namespace {

// e_ident
constexpr std::string_view ELFMAG =
    "\x7f"
    "ELF";
constexpr std::uint8_t ELFCLASS32 = 1;
constexpr std::uint8_t ELFCLASS64 = 2;
constexpr std::uint8_t ELFDATA2LSB = 1;
constexpr std::uint8_t ELFDATA2MSB = 2;
constexpr std::uint8_t EV_CURRENT = 1;
constexpr std::size_t EI_CLASS = 4;
constexpr std::size_t EI_DATA = 5;
constexpr std::size_t EI_OSABI = 7;
constexpr std::size_t EI_ABIVERSION = 8;
constexpr std::size_t EI_NIDENT = 16;

constexpr std::uint16_t ET_REL = 1;
constexpr std::uint16_t EM_X86_64 = 62;

constexpr std::uint32_t SHT_PROGBITS = 1;
constexpr std::uint32_t SHT_SYMTAB = 2;
constexpr std::uint32_t SHT_STRTAB = 3;
constexpr std::uint32_t SHT_NOTE = 7;
constexpr std::uint64_t SHF_ALLOC = 0x2;
// x86-64 psABI: a section that the linker places beyond the reach of the
// small code model's 32-bit references, after all the other data.
constexpr std::uint64_t SHF_X86_64_LARGE = 0x10000000;

constexpr std::uint8_t STB_GLOBAL = 1;
constexpr std::uint8_t STT_OBJECT = 1;
// Bound within the linked module: two shared libraries that embed the same
// variable each read their own tree, and none is exported.
constexpr std::uint8_t STV_HIDDEN = 2;

// GCC's threshold for the medium code model's large data: a tree larger than
// this goes to a large-data section on x86-64, so that it cannot push other
// objects' data out of reach of their code.
constexpr std::uint64_t large_data_threshold = 65536;

struct sizes {
  std::uint64_t ehdr, shdr, sym, word;
};

sizes sizes_of(bool wide) { return wide ? sizes{64, 64, 24, 8} : sizes{52, 40, 16, 4}; }

bool large(const target& t, std::uint64_t section_size) {
  return elf_has_large_data(t) && section_size > large_data_threshold;
}

struct section_header {
  std::uint32_t name = 0;  // offset in .shstrtab
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint64_t addralign = 1;
  std::uint64_t entsize = 0;
};

void put_section_header(byte_writer& w, bool wide, const section_header& h) {
  w.u32(h.name);
  w.u32(h.type);
  w.word(h.flags, wide);
  w.word(0, wide);  // sh_addr
  w.word(h.offset, wide);
  w.word(h.size, wide);
  w.u32(h.link);
  w.u32(h.info);
  w.word(h.addralign, wide);
  w.word(h.entsize, wide);
}

// A string table, and the offset of each name added to it.
class string_table {
 public:
  std::uint32_t add(std::string_view name) {
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(name).push_back('\0');
    return at;
  }
  [[nodiscard]] const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_ = std::string(1, '\0');
};

}  // namespace

bool elf_has_large_data(const target& t) { return t.wide && t.machine == EM_X86_64; }

std::uint64_t elf_section_offset(const target& /*t*/) {
  // Past either class's header, at the section's 16-byte alignment.
  return 64;
}

object_frame elf_frame(const target& t, const section_layout& section) {
  const sizes s = sizes_of(t.wide);
  object_frame frame;
  byte_writer tail(frame.tail, t.order);
  const std::uint64_t base = elf_section_offset(t) + section.size;
  const auto offset = [&] { return base + tail.size(); };
  // Aligned in the file, after a section of any size.
  const auto align = [&](std::uint64_t alignment) {
    tail.zeros((alignment - offset() % alignment) % alignment);
  };

  string_table names;
  std::vector<section_header> headers(1);  // [0] is the null section
  const bool is_large = large(t, section.size);
  headers.push_back({names.add(is_large ? ".lrodata.builtin_tree" : ".rodata.builtin_tree"),
                     SHT_PROGBITS, SHF_ALLOC | (is_large ? SHF_X86_64_LARGE : 0),
                     elf_section_offset(t), section.size, 0, 0, 16, 0});
  // Empty and not executable: linking this object never asks for an
  // executable stack.
  headers.push_back({names.add(".note.GNU-stack"), SHT_PROGBITS, 0, offset(), 0, 0, 0, 1, 0});
  if (!t.gnu_property.empty()) {
    align(s.word);
    headers.push_back({names.add(".note.gnu.property"), SHT_NOTE, SHF_ALLOC, offset(),
                       t.gnu_property.size(), 0, 0, s.word, 0});
    tail.bytes(t.gnu_property);
  }

  string_table symbol_names;
  const std::uint32_t symbol_name_at = symbol_names.add(section.symbol);
  align(s.word);
  const auto symtab_index = static_cast<std::uint32_t>(headers.size());
  headers.push_back({names.add(".symtab"), SHT_SYMTAB, 0, offset(), 2 * s.sym, symtab_index + 1, 1,
                     s.word, s.sym});
  tail.zeros(s.sym);  // the null symbol
  const auto put_symbol_info = [&] {
    tail.u8(static_cast<std::uint8_t>(STB_GLOBAL << 4U | STT_OBJECT));
    tail.u8(STV_HIDDEN);
    tail.u16(1);  // st_shndx: the tree's section
  };
  tail.u32(symbol_name_at);
  if (t.wide) {
    put_symbol_info();
    tail.u64(section.symbol_offset);
    tail.u64(section.symbol_size);
  } else {
    tail.u32(static_cast<std::uint32_t>(section.symbol_offset));
    tail.u32(static_cast<std::uint32_t>(section.symbol_size));
    put_symbol_info();
  }
  headers.push_back(
      {names.add(".strtab"), SHT_STRTAB, 0, offset(), symbol_names.bytes().size(), 0, 0, 1, 0});
  tail.bytes(symbol_names.bytes());
  const auto shstrndx = static_cast<std::uint16_t>(headers.size());
  const std::uint32_t shstrtab_name = names.add(".shstrtab");
  headers.push_back({shstrtab_name, SHT_STRTAB, 0, offset(), names.bytes().size(), 0, 0, 1, 0});
  tail.bytes(names.bytes());

  align(s.word);
  const std::uint64_t shoff = offset();
  for (const section_header& h : headers) put_section_header(tail, t.wide, h);

  byte_writer head(frame.head, t.order);
  head.bytes(ELFMAG);
  head.u8(t.wide ? ELFCLASS64 : ELFCLASS32);
  head.u8(t.order == byte_order::little ? ELFDATA2LSB : ELFDATA2MSB);
  head.u8(EV_CURRENT);
  head.u8(t.os_abi);
  head.u8(t.abi_version);
  head.zeros(EI_NIDENT - EI_ABIVERSION - 1);
  head.u16(ET_REL);
  head.u16(static_cast<std::uint16_t>(t.machine));
  head.u32(EV_CURRENT);
  head.word(0, t.wide);  // e_entry
  head.word(0, t.wide);  // e_phoff
  head.word(shoff, t.wide);
  head.u32(t.flags);
  head.u16(static_cast<std::uint16_t>(s.ehdr));
  head.u16(0);  // e_phentsize
  head.u16(0);  // e_phnum
  head.u16(static_cast<std::uint16_t>(s.shdr));
  head.u16(static_cast<std::uint16_t>(headers.size()));
  head.u16(shstrndx);
  head.zeros(elf_section_offset(t) - head.size());
  return frame;
}

status read_elf_target(std::string_view file, const std::string& path, target& out) {
  const auto refuse = [&](const std::string& why) {
    return failure{path, "is not an ELF object the generator can read: " + why};
  };
  if (file.size() < EI_NIDENT) return refuse("it is cut short");
  const auto elf_class = static_cast<std::uint8_t>(file[EI_CLASS]);
  const auto data = static_cast<std::uint8_t>(file[EI_DATA]);
  if (elf_class != ELFCLASS32 && elf_class != ELFCLASS64) return refuse("unknown class");
  if (data != ELFDATA2LSB && data != ELFDATA2MSB) return refuse("unknown byte order");
  out.format = object_format::elf;
  out.wide = elf_class == ELFCLASS64;
  out.order = data == ELFDATA2LSB ? byte_order::little : byte_order::big;
  out.abi = cxx_abi::itanium;
  out.os_abi = static_cast<std::uint8_t>(file[EI_OSABI]);
  out.abi_version = static_cast<std::uint8_t>(file[EI_ABIVERSION]);

  const sizes s = sizes_of(out.wide);
  const byte_reader r(file, out.order);
  const std::uint64_t after_entry = 24 + 3 * s.word;  // e_ident, e_type..e_version, e_entry..
  const auto machine = r.u16(18);
  const auto shoff = r.word(24 + 2 * s.word, out.wide);
  const auto flags = r.u32(after_entry);
  const auto shentsize = r.u16(after_entry + 10);
  const auto shnum = r.u16(after_entry + 12);
  const auto shstrndx = r.u16(after_entry + 14);
  if (!machine || !shoff || !flags || !shentsize || !shnum || !shstrndx) {
    return refuse("it is cut short");
  }
  out.machine = static_cast<std::uint32_t>(*machine);
  out.flags = static_cast<std::uint32_t>(*flags);
  out.gnu_property.clear();
  if (*shnum == 0) return std::nullopt;  // no sections: nothing more to carry over
  if (*shentsize != s.shdr) return refuse("unexpected section header size");

  // A section header's sh_name, sh_offset and sh_size.
  struct found {
    std::uint64_t name, offset, size;
  };
  const auto header = [&](std::uint64_t index) -> std::optional<found> {
    const std::uint64_t at = *shoff + index * s.shdr;
    const auto name = r.u32(at);
    const auto offset = r.word(at + 8 + 2 * s.word, out.wide);
    const auto size = r.word(at + 8 + 3 * s.word, out.wide);
    if (!name || !offset || !size) return std::nullopt;
    return found{*name, *offset, *size};
  };
  const std::optional<found> strings = header(*shstrndx);
  if (!strings) return refuse("its section headers are cut short");
  for (std::uint64_t i = 1; i < *shnum; ++i) {
    const std::optional<found> h = header(i);
    if (!h) return refuse("its section headers are cut short");
    const auto name = r.c_string(strings->offset + h->name);
    if (!name || *name != ".note.gnu.property") continue;
    const auto bytes = r.bytes(h->offset, h->size);
    if (!bytes) return refuse("its .note.gnu.property is cut short");
    out.gnu_property = *bytes;
  }
  return std::nullopt;
}

}  // namespace builtin_tree::gen
