// Mach-O, 32- and 64-bit, either byte order: an MH_OBJECT with the tree's
// section as __TEXT,__const, the reference's platform and minimum OS version
// command, and a symbol table holding the tree's variable. Names and values
// as <mach-o/loader.h> and <mach-o/nlist.h> give them.
#include <string_view>

#include "formats.hpp"

namespace builtin_tree::gen {

namespace {

// mach_header.magic, as read in the file's own byte order.
constexpr std::uint32_t MH_MAGIC = 0xFEEDFACE;
constexpr std::uint32_t MH_CIGAM = 0xCEFAEDFE;
constexpr std::uint32_t MH_MAGIC_64 = 0xFEEDFACF;
constexpr std::uint32_t MH_CIGAM_64 = 0xCFFAEDFE;

constexpr std::uint32_t MH_OBJECT = 0x1;

constexpr std::uint32_t CPU_TYPE_X86_64 = 0x01000007;
// A mark that the linker puts on 64-bit x86 executables, not on objects. On
// arm64 the same bit tells the pointer authentication ABI, which objects
// carry too.
constexpr std::uint32_t CPU_SUBTYPE_LIB64 = 0x80000000;

constexpr std::uint32_t LC_SEGMENT = 0x1;
constexpr std::uint32_t LC_SYMTAB = 0x2;
constexpr std::uint32_t LC_DYSYMTAB = 0xB;
constexpr std::uint32_t LC_SEGMENT_64 = 0x19;
constexpr std::uint32_t LC_VERSION_MIN_MACOSX = 0x24;
constexpr std::uint32_t LC_VERSION_MIN_IPHONEOS = 0x25;
constexpr std::uint32_t LC_VERSION_MIN_TVOS = 0x2F;
constexpr std::uint32_t LC_VERSION_MIN_WATCHOS = 0x30;
constexpr std::uint32_t LC_BUILD_VERSION = 0x32;

// An object's one segment holds every section and allows everything, as the
// compilers write it: the linker gives the image's segments their own.
constexpr std::uint32_t VM_PROT_READ = 0x1;
constexpr std::uint32_t VM_PROT_WRITE = 0x2;
constexpr std::uint32_t VM_PROT_EXECUTE = 0x4;

constexpr std::uint32_t S_REGULAR = 0x0;

constexpr std::uint8_t N_EXT = 0x01;
constexpr std::uint8_t N_SECT = 0xE;
// Private extern: bound within the linked image, which does not export it, so
// that two dynamic libraries that embed the same variable each read their own
// tree.
constexpr std::uint8_t N_PEXT = 0x10;

constexpr std::uint64_t sizeof_symtab_command = 24;
constexpr std::uint64_t sizeof_dysymtab_command = 80;

struct sizes {
  // mach_header, segment_command and section, or their _64 forms; the
  // alignment of load commands and tables.
  std::uint64_t header, segment, section, word;
};

sizes sizes_of(bool wide) { return wide ? sizes{32, 72, 80, 8} : sizes{28, 56, 68, 4}; }

std::uint64_t load_commands_size(const target& t) {
  const sizes s = sizes_of(t.wide);
  return s.segment + s.section + t.version_command.size() + sizeof_symtab_command +
         sizeof_dysymtab_command;
}

}  // namespace

std::uint64_t mach_o_section_offset(const target& t) {
  // Past the header and the load commands, at the section's 16-byte
  // alignment.
  const std::uint64_t end = sizes_of(t.wide).header + load_commands_size(t);
  return (end + 15) / 16 * 16;
}

object_frame mach_o_frame(const target& t, const section_layout& section) {
  const sizes s = sizes_of(t.wide);
  object_frame frame;
  byte_writer tail(frame.tail, t.order);
  const std::uint64_t base = mach_o_section_offset(t) + section.size;
  const auto offset = [&] { return base + tail.size(); };
  // The section's size need not be a multiple of the word, so the tables are
  // aligned in the file, not in the tail.
  const auto align = [&] { tail.zeros((s.word - offset() % s.word) % s.word); };

  // The symbol table: the variable alone, private extern. Mach-O symbols have no
  // size; the section's bytes are one block to the linker, since the header
  // does not ask to cut sections at their symbols (MH_SUBSECTIONS_VIA_SYMBOLS),
  // and dead stripping keeps or drops them whole.
  align();
  const std::uint64_t symoff = offset();
  tail.u32(1);  // n_strx: past the empty name
  tail.u8(N_SECT | N_EXT | N_PEXT);
  tail.u8(1);                                // n_sect: the tree's section
  tail.u16(0);                               // n_desc
  tail.word(section.symbol_offset, t.wide);  // n_value: the section's address is 0
  const std::uint64_t stroff = offset();
  // Index 0 is the empty name, as the linker expects.
  tail.u8(0);
  tail.bytes(section.symbol);
  tail.u8(0);
  align();
  const std::uint64_t strsize = offset() - stroff;

  byte_writer head(frame.head, t.order);
  // mach_header(_64)
  head.u32(t.wide ? MH_MAGIC_64 : MH_MAGIC);
  head.u32(t.machine);
  head.u32(t.machine_subtype);
  head.u32(MH_OBJECT);
  head.u32(t.version_command.empty() ? 3 : 4);  // ncmds
  head.u32(static_cast<std::uint32_t>(load_commands_size(t)));
  head.u32(0);              // flags
  if (t.wide) head.u32(0);  // reserved

  // segment_command(_64): unnamed, as in every object.
  head.u32(t.wide ? LC_SEGMENT_64 : LC_SEGMENT);
  head.u32(static_cast<std::uint32_t>(s.segment + s.section));
  head.fixed("", 16);                                        // segname
  head.word(0, t.wide);                                      // vmaddr
  head.word(section.size, t.wide);                           // vmsize
  head.word(mach_o_section_offset(t), t.wide);               // fileoff
  head.word(section.size, t.wide);                           // filesize
  head.u32(VM_PROT_READ | VM_PROT_WRITE | VM_PROT_EXECUTE);  // maxprot
  head.u32(VM_PROT_READ | VM_PROT_WRITE | VM_PROT_EXECUTE);  // initprot
  head.u32(1);                                               // nsects
  head.u32(0);                                               // flags
  // section(_64): constant data, 16-aligned as the tree's layout asks.
  head.fixed("__const", 16);  // sectname
  head.fixed("__TEXT", 16);   // segname
  head.word(0, t.wide);       // addr
  head.word(section.size, t.wide);
  head.u32(static_cast<std::uint32_t>(mach_o_section_offset(t)));
  head.u32(4);  // align: 2^4
  head.u32(0);  // reloff
  head.u32(0);  // nreloc
  head.u32(S_REGULAR);
  head.u32(0);              // reserved1
  head.u32(0);              // reserved2
  if (t.wide) head.u32(0);  // reserved3

  // The platform and minimum OS version, as the program's other objects have
  // them: the linker warns of an object without them.
  head.bytes(t.version_command);

  // symtab_command
  head.u32(LC_SYMTAB);
  head.u32(static_cast<std::uint32_t>(sizeof_symtab_command));
  head.u32(static_cast<std::uint32_t>(symoff));
  head.u32(1);  // nsyms
  head.u32(static_cast<std::uint32_t>(stroff));
  head.u32(static_cast<std::uint32_t>(strsize));
  // dysymtab_command: no local symbols, one external definition, no
  // undefined symbols, none of the tables that follow.
  head.u32(LC_DYSYMTAB);
  head.u32(static_cast<std::uint32_t>(sizeof_dysymtab_command));
  head.u32(0);                               // ilocalsym
  head.u32(0);                               // nlocalsym
  head.u32(0);                               // iextdefsym
  head.u32(1);                               // nextdefsym
  head.u32(1);                               // iundefsym
  head.u32(0);                               // nundefsym
  for (int i = 0; i < 12; ++i) head.u32(0);  // tocoff .. nlocrel
  head.zeros(mach_o_section_offset(t) - head.size());
  return frame;
}

status read_mach_o_target(std::string_view file, const std::string& path, target& out) {
  const auto refuse = [&](const std::string& why) {
    return failure{path, "is not a Mach-O object the generator can read: " + why};
  };
  const auto magic = byte_reader(file, byte_order::little).u32(0);
  if (!magic) return refuse("it is cut short");
  if (*magic == MH_MAGIC_64 || *magic == MH_MAGIC) {
    out.order = byte_order::little;
  } else if (*magic == MH_CIGAM_64 || *magic == MH_CIGAM) {
    out.order = byte_order::big;
  } else {
    return refuse("unknown magic number");
  }
  out.format = object_format::mach_o;
  out.wide = *magic == MH_MAGIC_64 || *magic == MH_CIGAM_64;
  out.abi = cxx_abi::itanium;
  out.version_command.clear();

  const sizes s = sizes_of(out.wide);
  const byte_reader r(file, out.order);
  const auto cputype = r.u32(4);
  const auto cpusubtype = r.u32(8);
  const auto filetype = r.u32(12);
  const auto ncmds = r.u32(16);
  if (!cputype || !cpusubtype || !filetype || !ncmds) return refuse("it is cut short");
  out.machine = static_cast<std::uint32_t>(*cputype);
  out.machine_subtype = static_cast<std::uint32_t>(*cpusubtype);
  if (*filetype != MH_OBJECT && out.machine == CPU_TYPE_X86_64) {
    out.machine_subtype &= ~CPU_SUBTYPE_LIB64;
  }

  std::uint64_t at = s.header;
  for (std::uint64_t i = 0; i < *ncmds; ++i) {
    const auto cmd = r.u32(at);
    const auto cmdsize = r.u32(at + 4);
    if (!cmd || !cmdsize) return refuse("its load commands are cut short");
    // Each command keeps the next one aligned to the word.
    if (*cmdsize < 8 || *cmdsize % s.word != 0) return refuse("a load command has a bad size");
    if (*cmd == LC_BUILD_VERSION || *cmd == LC_VERSION_MIN_MACOSX ||
        *cmd == LC_VERSION_MIN_IPHONEOS || *cmd == LC_VERSION_MIN_TVOS ||
        *cmd == LC_VERSION_MIN_WATCHOS) {
      const auto command = r.bytes(at, *cmdsize);
      if (!command) return refuse("its load commands are cut short");
      out.version_command = *command;
      break;
    }
    at += *cmdsize;
  }
  return std::nullopt;
}

}  // namespace builtin_tree::gen
