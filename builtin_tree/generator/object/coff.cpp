// COFF, as the PE format and winnt.h give it: an object with the tree's
// section as .rdata and a symbol table holding the reference's @feat.00 and
// the tree's variable; and a reader of reference objects (plain or /bigobj)
// and PE images, which tells the machine and, for objects, which C++ ABI the
// program's compiler follows. COFF is little-endian on every machine.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "coff_headers.hpp"
#include "formats.hpp"

namespace builtin_tree::gen {

namespace {

using namespace coff;

// IMAGE_FILE_HEADER.Machine
constexpr std::uint16_t IMAGE_FILE_MACHINE_AM33 = 0x1D3;
constexpr std::uint16_t IMAGE_FILE_MACHINE_AMD64 = 0x8664;
constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM = 0x1C0;
constexpr std::uint16_t IMAGE_FILE_MACHINE_ARMNT = 0x1C4;
constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM64 = 0xAA64;
constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM64EC = 0xA641;
constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM64X = 0xA64E;
constexpr std::uint16_t IMAGE_FILE_MACHINE_I386 = 0x14C;
constexpr std::uint16_t IMAGE_FILE_MACHINE_IA64 = 0x200;
constexpr std::uint16_t IMAGE_FILE_MACHINE_M32R = 0x9041;
constexpr std::uint16_t IMAGE_FILE_MACHINE_MIPS16 = 0x266;
constexpr std::uint16_t IMAGE_FILE_MACHINE_MIPSFPU = 0x366;
constexpr std::uint16_t IMAGE_FILE_MACHINE_MIPSFPU16 = 0x466;
constexpr std::uint16_t IMAGE_FILE_MACHINE_POWERPC = 0x1F0;
constexpr std::uint16_t IMAGE_FILE_MACHINE_POWERPCFP = 0x1F1;
constexpr std::uint16_t IMAGE_FILE_MACHINE_R4000 = 0x166;
constexpr std::uint16_t IMAGE_FILE_MACHINE_RISCV32 = 0x5032;
constexpr std::uint16_t IMAGE_FILE_MACHINE_RISCV64 = 0x5064;
constexpr std::uint16_t IMAGE_FILE_MACHINE_RISCV128 = 0x5128;
constexpr std::uint16_t IMAGE_FILE_MACHINE_SH3 = 0x1A2;
constexpr std::uint16_t IMAGE_FILE_MACHINE_SH3DSP = 0x1A3;
constexpr std::uint16_t IMAGE_FILE_MACHINE_SH4 = 0x1A6;
constexpr std::uint16_t IMAGE_FILE_MACHINE_SH5 = 0x1A8;
constexpr std::uint16_t IMAGE_FILE_MACHINE_THUMB = 0x1C2;
constexpr std::uint16_t IMAGE_FILE_MACHINE_WCEMIPSV2 = 0x169;

// The machines an object may be for, and whether each has 64-bit addresses.
struct machine_type {
  std::uint16_t machine;
  bool wide;
};
constexpr std::array known_machines = {
    machine_type{IMAGE_FILE_MACHINE_AM33, false},
    machine_type{IMAGE_FILE_MACHINE_AMD64, true},
    machine_type{IMAGE_FILE_MACHINE_ARM, false},
    machine_type{IMAGE_FILE_MACHINE_ARMNT, false},
    machine_type{IMAGE_FILE_MACHINE_ARM64, true},
    machine_type{IMAGE_FILE_MACHINE_ARM64EC, true},
    machine_type{IMAGE_FILE_MACHINE_ARM64X, true},
    machine_type{IMAGE_FILE_MACHINE_I386, false},
    machine_type{IMAGE_FILE_MACHINE_IA64, true},
    machine_type{IMAGE_FILE_MACHINE_M32R, false},
    machine_type{IMAGE_FILE_MACHINE_MIPS16, false},
    machine_type{IMAGE_FILE_MACHINE_MIPSFPU, false},
    machine_type{IMAGE_FILE_MACHINE_MIPSFPU16, false},
    machine_type{IMAGE_FILE_MACHINE_POWERPC, false},
    machine_type{IMAGE_FILE_MACHINE_POWERPCFP, false},
    machine_type{IMAGE_FILE_MACHINE_R4000, false},
    machine_type{IMAGE_FILE_MACHINE_RISCV32, false},
    machine_type{IMAGE_FILE_MACHINE_RISCV64, true},
    machine_type{IMAGE_FILE_MACHINE_RISCV128, true},
    machine_type{IMAGE_FILE_MACHINE_SH3, false},
    machine_type{IMAGE_FILE_MACHINE_SH3DSP, false},
    machine_type{IMAGE_FILE_MACHINE_SH4, false},
    machine_type{IMAGE_FILE_MACHINE_SH5, false},
    machine_type{IMAGE_FILE_MACHINE_THUMB, false},
    machine_type{IMAGE_FILE_MACHINE_WCEMIPSV2, false},
};

// The ClassID of MSVC's /GL objects, which hold its intermediate code.
constexpr std::string_view ANON_OBJECT_HEADER_CLGL_CLASS_ID =
    "\x38\xfe\xb3\x0c\xa5\xd9\xab\x4d\xac\x9b\xd6\xb6\x22\x26\x53\xc2";

constexpr std::uint32_t IMAGE_SCN_CNT_INITIALIZED_DATA = 0x00000040;
constexpr std::uint32_t IMAGE_SCN_ALIGN_16BYTES = 0x00500000;
constexpr std::uint32_t IMAGE_SCN_MEM_READ = 0x40000000;

// SectionNumber -1, in its 16-bit field: the value is not an address.
constexpr std::uint16_t IMAGE_SYM_ABSOLUTE = 0xFFFF;
constexpr std::uint8_t IMAGE_SYM_CLASS_EXTERNAL = 2;

// The symbol whose value tells the linker which features (SafeSEH, control
// flow guard, CET and the like) the object's code is fit for.
constexpr std::string_view feat_00 = "@feat.00";

std::string hex(std::uint64_t v) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdef"[v % 16]);
    v /= 16;
  } while (v != 0);
  return "0x" + digits;
}

std::optional<machine_type> known_machine(std::uint64_t machine) {
  const auto* found = std::find_if(known_machines.begin(), known_machines.end(),
                                   [&](const machine_type& m) { return m.machine == machine; });
  if (found == known_machines.end()) return std::nullopt;
  return *found;
}

// What the symbols and sections of an object tell of its compiler.
struct marks {
  bool msvc_name = false;                 // a name decorated as MSVC does, "?..."
  bool itanium_name = false;              // a name mangled as the Itanium ABI does
  bool comp_id = false;                   // @comp.id, the MSVC compiler's build number
  bool default_lib = false;               // a .drectve that names default libraries
  bool gcc_ident = false;                 // .rdata$zzz, where GCC writes its version
  std::optional<std::uint32_t> features;  // @feat.00
};

// The string table offset in a section's name, "/" and its decimal digits;
// nothing for a name that stands in the field itself, or for "//" and base64,
// which only offsets past 9999999 need and no name looked for here has.
std::optional<std::uint64_t> long_section_name(std::string_view name) {
  if (name.size() < 2 || name[0] != '/') return std::nullopt;
  std::uint64_t offset = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    offset = offset * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return offset;
}

bool contains_default_lib(std::string_view directives) {
  std::string lower(directives);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return lower.find("/defaultlib") != std::string::npos ||
         lower.find("-defaultlib") != std::string::npos;
}

// The C++ ABI of the compiler that made an object, from the first mark that
// it has of: a decorated name, a mangled name, the MSVC compiler's
// directives or build number, GCC's version.
std::optional<cxx_abi> abi_of(const marks& m) {
  if (m.msvc_name) return cxx_abi::msvc;
  if (m.itanium_name) return cxx_abi::itanium;
  if (m.default_lib || m.comp_id) return cxx_abi::msvc;
  if (m.gcc_ident) return cxx_abi::itanium;
  return std::nullopt;
}

}  // namespace

std::uint64_t coff_section_offset(const target& /*t*/) {
  // Past the file header and the one section header, at the section's 16-byte
  // alignment.
  return 64;
}

object_frame coff_frame(const target& t, const section_layout& section) {
  object_frame frame;
  byte_writer tail(frame.tail, byte_order::little);
  // The string table: its size, which counts itself, then the names that do
  // not fit a symbol's 8 bytes.
  std::string long_names;
  std::uint32_t number_of_symbols = 0;
  const auto put_symbol = [&](std::string_view name, std::uint64_t value,
                              std::uint16_t section_number, std::uint8_t storage_class) {
    if (name.size() <= IMAGE_SIZEOF_SHORT_NAME) {
      tail.fixed(name, IMAGE_SIZEOF_SHORT_NAME);
    } else {
      tail.u32(0);  // Zeroes: the name is in the string table
      tail.u32(static_cast<std::uint32_t>(4 + long_names.size()));
      long_names.append(name).push_back('\0');
    }
    tail.u32(static_cast<std::uint32_t>(value));
    tail.u16(section_number);
    tail.u16(0);  // Type: not a function
    tail.u8(storage_class);
    tail.u8(0);  // NumberOfAuxSymbols
    ++number_of_symbols;
  };
  if (t.coff_features) {
    // The section holds no code, so it is fit for every feature that the
    // rest of the program's objects claim.
    put_symbol(feat_00, *t.coff_features, IMAGE_SYM_ABSOLUTE, IMAGE_SYM_CLASS_STATIC);
  }
  // External, and needing no hiding: an image binds its own references to
  // its own definitions, so another DLL's tree never takes this one's place.
  put_symbol(section.symbol, section.symbol_offset, 1, IMAGE_SYM_CLASS_EXTERNAL);
  tail.u32(static_cast<std::uint32_t>(4 + long_names.size()));
  tail.bytes(long_names);

  byte_writer head(frame.head, byte_order::little);
  // IMAGE_FILE_HEADER
  head.u16(static_cast<std::uint16_t>(t.machine));
  head.u16(1);  // NumberOfSections
  head.u32(0);  // TimeDateStamp: none, so that the same inputs give the same bytes
  head.u32(static_cast<std::uint32_t>(coff_section_offset(t) + section.size));
  head.u32(number_of_symbols);
  head.u16(0);  // SizeOfOptionalHeader
  head.u16(0);  // Characteristics
  // IMAGE_SECTION_HEADER: read-only data, 16-aligned as the tree's layout
  // asks.
  head.fixed(".rdata", IMAGE_SIZEOF_SHORT_NAME);
  head.u32(0);  // VirtualSize
  head.u32(0);  // VirtualAddress
  head.u32(static_cast<std::uint32_t>(section.size));
  head.u32(static_cast<std::uint32_t>(coff_section_offset(t)));
  head.u32(0);  // PointerToRelocations
  head.u32(0);  // PointerToLinenumbers
  head.u16(0);  // NumberOfRelocations
  head.u16(0);  // NumberOfLinenumbers
  head.u32(IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_ALIGN_16BYTES | IMAGE_SCN_MEM_READ);
  head.zeros(coff_section_offset(t) - head.size());
  return frame;
}

status read_coff_target(std::string_view file, const std::string& path, target& out) {
  const auto refuse = [&](const std::string& why) {
    return failure{path, "is not a COFF object the generator can read: " + why};
  };
  const byte_reader r(file, byte_order::little);
  out.format = object_format::coff;
  out.order = byte_order::little;
  out.abi = cxx_abi::itanium;
  out.coff_features.reset();

  const bool image = file.substr(0, IMAGE_DOS_SIGNATURE.size()) == IMAGE_DOS_SIGNATURE;
  file_header h;
  if (image) {
    const auto nt_headers = r.u32(e_lfanew);
    if (!nt_headers) return refuse("it is cut short");
    const auto signature = r.bytes(*nt_headers, IMAGE_NT_SIGNATURE.size());
    if (!signature) return refuse("it is cut short");
    if (*signature != IMAGE_NT_SIGNATURE) return refuse("it is an MS-DOS program, not a PE image");
    const auto machine = r.u16(*nt_headers + IMAGE_NT_SIGNATURE.size());
    if (!machine) return refuse("it is cut short");
    h.machine = *machine;
  } else if (is_anonymous(r)) {
    const auto version = r.u16(4);
    const auto class_id = r.bytes(12, ANON_OBJECT_HEADER_BIGOBJ_CLASS_ID.size());
    if (!version || !class_id) return refuse("it is cut short");
    if (*class_id == ANON_OBJECT_HEADER_CLGL_CLASS_ID) {
      return refuse(
          "it holds MSVC's intermediate code (compiled with /GL): pass one compiled "
          "without /GL");
    }
    if (*version < ANON_OBJECT_HEADER_BIGOBJ_VERSION ||
        *class_id != ANON_OBJECT_HEADER_BIGOBJ_CLASS_ID) {
      return refuse("it is an import library's member or another kind of anonymous object");
    }
    const std::optional<file_header> bigobj = read_bigobj_header(r);
    if (!bigobj) return refuse("it is cut short");
    h = *bigobj;
  } else {
    const auto machine = r.u16(0);
    // A plain object has no magic number but its Machine.
    if (!machine || !known_machine(*machine)) {
      return failure{path, "is not an object file of a known format (ELF, COFF or Mach-O)"};
    }
    const std::optional<file_header> plain = read_file_header(r, 0);
    if (!plain) return refuse("it is cut short");
    h = *plain;
  }
  const std::optional<machine_type> machine = known_machine(h.machine);
  if (!machine) return refuse("unknown machine " + hex(h.machine));
  out.machine = machine->machine;
  out.wide = machine->wide;
  // The generator's own executable: the caller knows its ABI.
  if (image) return std::nullopt;

  // Symbols; the string table follows them, its size first.
  if (!r.bytes(h.pointer_to_symbol_table, h.number_of_symbols * h.symbol_size)) {
    return refuse("its symbol table is cut short");
  }
  const std::uint64_t string_table =
      h.pointer_to_symbol_table + h.number_of_symbols * h.symbol_size;
  const std::uint64_t string_table_size = r.u32(string_table).value_or(0);
  const auto string_bytes = r.bytes(string_table, string_table_size);
  if (!string_bytes) return refuse("its string table is cut short");
  const byte_reader strings(*string_bytes, byte_order::little);
  // A name of up to 8 bytes stands in its field; a longer one in the string
  // table, at the offset that follows four zero bytes (symbols) or a slash
  // (sections).
  const auto short_name = [&](std::uint64_t at) -> std::optional<std::string_view> {
    const auto name = r.bytes(at, IMAGE_SIZEOF_SHORT_NAME);
    if (!name) return std::nullopt;
    return name->substr(0, name->find('\0'));
  };

  marks m;
  for (std::uint64_t i = 0; i < h.number_of_symbols; ++i) {
    const std::uint64_t at = h.pointer_to_symbol_table + i * h.symbol_size;
    std::optional<std::string_view> name = short_name(at);
    if (name && name->empty()) {
      const auto offset = r.u32(at + 4);
      name = offset ? strings.c_string(*offset) : std::nullopt;
    }
    const auto value = r.u32(at + 8);
    const auto number_of_aux_symbols = r.u8(at + h.symbol_size - 1);
    if (!name || !value || !number_of_aux_symbols) return refuse("a symbol's name is cut short");
    m.msvc_name = m.msvc_name || name->starts_with('?');
    m.itanium_name = m.itanium_name || name->starts_with("_Z") || name->starts_with("__Z");
    m.comp_id = m.comp_id || *name == "@comp.id";
    if (*name == feat_00) m.features = static_cast<std::uint32_t>(*value);
    i += *number_of_aux_symbols;
  }
  out.coff_features = m.features;

  if (!r.bytes(h.section_table, h.number_of_sections * IMAGE_SIZEOF_SECTION_HEADER)) {
    return refuse("its section headers are cut short");
  }
  for (std::uint64_t i = 0; i < h.number_of_sections; ++i) {
    const std::uint64_t at = h.section_table + i * IMAGE_SIZEOF_SECTION_HEADER;
    std::optional<std::string_view> name = short_name(at);
    if (const auto offset = name ? long_section_name(*name) : std::nullopt) {
      name = strings.c_string(*offset);
    }
    if (!name) return refuse("a section's name is cut short");
    m.gcc_ident = m.gcc_ident || *name == ".rdata$zzz";
    if (*name != ".drectve") continue;
    const auto size_of_raw_data = r.u32(at + 16);
    const auto pointer_to_raw_data = r.u32(at + 20);
    const auto directives = size_of_raw_data && pointer_to_raw_data
                                ? r.bytes(*pointer_to_raw_data, *size_of_raw_data)
                                : std::nullopt;
    if (!directives) return refuse("its .drectve is cut short");
    m.default_lib = m.default_lib || contains_default_lib(*directives);
  }

  const std::optional<cxx_abi> abi = abi_of(m);
  if (!abi) {
    return failure{path,
                   "cannot tell whether it is for the MSVC or the GNU C++ ABI: pass an object that "
                   "the program's C++ compiler made from C++ code"};
  }
  out.abi = *abi;
  return std::nullopt;
}

}  // namespace builtin_tree::gen
