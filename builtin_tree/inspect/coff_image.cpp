// PE images and COFF objects, plain and /bigobj, as the PE format and
// winnt.h give them: each section's bytes in the file, and the symbols of the
// COFF symbol table where the file keeps one (an object; a GNU linker's image
// until stripped). Little-endian on every machine.
#include <algorithm>
#include <array>
#include <optional>

#include "generator/object/coff_headers.hpp"
#include "image.hpp"

namespace builtin_tree::inspect {

namespace {

using namespace gen::coff;
using gen::byte_order;
using gen::byte_reader;

constexpr std::uint32_t IMAGE_SCN_CNT_UNINITIALIZED_DATA = 0x80;
constexpr std::uint16_t IMAGE_FILE_MACHINE_I386 = 0x14C;

// The machines whose objects are read: a plain COFF object has no magic
// number but its Machine.
constexpr std::array<std::uint16_t, 5> object_machines = {IMAGE_FILE_MACHINE_I386,
                                                          0x8664 /* AMD64 */, 0xAA64 /* ARM64 */,
                                                          0xA641 /* ARM64EC */, 0x1C4 /* ARMNT */};

// The file header of an object, plain or /bigobj, of a machine whose objects
// are read.
std::optional<file_header> object_header(const byte_reader& r) {
  const bool anonymous = is_anonymous(r);
  std::optional<file_header> h = anonymous ? read_bigobj_header(r) : read_file_header(r, 0);
  // A plain object has no optional header.
  if (!h || (!anonymous && h->section_table != IMAGE_SIZEOF_FILE_HEADER) ||
      std::find(object_machines.begin(), object_machines.end(), h->machine) ==
          object_machines.end()) {
    return std::nullopt;
  }
  return h;
}

}  // namespace

gen::status read_coff(std::string_view file, image& out) {
  const byte_reader r(file, byte_order::little);
  const bool is_image = file.substr(0, IMAGE_DOS_SIGNATURE.size()) == IMAGE_DOS_SIGNATURE;
  std::optional<file_header> h;
  if (is_image) {
    const auto signature = r.u32(e_lfanew);
    if (!signature || r.bytes(*signature, IMAGE_NT_SIGNATURE.size()) != IMAGE_NT_SIGNATURE) {
      return malformed("it is an MS-DOS program without a PE image");
    }
    h = read_file_header(r, *signature + IMAGE_NT_SIGNATURE.size());
  } else {
    h = object_header(r);
  }
  if (!h) return malformed("it is not a file of a known format (ELF, PE, COFF or Mach-O)");
  const bool bigobj = h->symbol_size == sizeof_IMAGE_SYMBOL_EX;
  out.target.format = gen::object_format::coff;
  out.target.order = byte_order::little;
  out.target.machine = static_cast<std::uint32_t>(h->machine);
  out.format = is_image ? "PE image" : bigobj ? "COFF /bigobj object" : "COFF object";

  // The section numbers of the symbol table count from 1.
  std::vector<std::optional<std::size_t>> region_of;
  for (std::uint64_t i = 0; i < h->number_of_sections; ++i) {
    const std::uint64_t at = h->section_table + i * IMAGE_SIZEOF_SECTION_HEADER;
    const auto name = r.bytes(at, IMAGE_SIZEOF_SHORT_NAME);
    const auto virtual_size = r.u32(at + 8);
    const auto virtual_address = r.u32(at + 12);
    const auto size_of_raw_data = r.u32(at + 16);
    const auto pointer_to_raw_data = r.u32(at + 20);
    const auto characteristics = r.u32(at + 36);
    if (!name || !virtual_size || !virtual_address || !size_of_raw_data || !pointer_to_raw_data ||
        !characteristics) {
      return malformed("its section headers lie outside the file");
    }
    // An image's section may be shorter in memory than its bytes, which
    // are padded to the file's alignment.
    std::uint64_t size = *size_of_raw_data;
    if (is_image && *virtual_size != 0) size = std::min(size, *virtual_size);
    region_of.emplace_back();
    if ((*characteristics & IMAGE_SCN_CNT_UNINITIALIZED_DATA) != 0 || *pointer_to_raw_data == 0 ||
        !r.bytes(*pointer_to_raw_data, size)) {
      continue;
    }
    region_of.back() = out.regions.size();
    out.regions.push_back({std::string(name->substr(0, name->find('\0'))), *pointer_to_raw_data,
                           size, *virtual_address});
  }

  if (h->pointer_to_symbol_table == 0) return std::nullopt;
  const auto symbols = r.bytes(h->pointer_to_symbol_table, h->number_of_symbols * h->symbol_size);
  if (!symbols) return std::nullopt;  // a table that a strip left behind cut
  // The string table follows the symbols, its size first.
  const std::uint64_t strings_at = h->pointer_to_symbol_table + symbols->size();
  const auto strings = r.bytes(strings_at, r.u32(strings_at).value_or(0));
  const byte_reader s(*symbols, byte_order::little);
  for (std::uint64_t i = 0; i < h->number_of_symbols; ++i) {
    const std::uint64_t at = i * h->symbol_size;
    const std::string_view field = symbols->substr(at, IMAGE_SIZEOF_SHORT_NAME);
    std::optional<std::string_view> name = field.substr(0, field.find('\0'));
    if (s.u32(at) == 0) {
      name = strings ? byte_reader(*strings, byte_order::little).c_string(*s.u32(at + 4))
                     : std::nullopt;
    }
    const std::uint64_t value = *s.u32(at + 8);
    // SectionNumber: 32 bits in a /bigobj record, 16 in a plain one.
    const std::uint64_t section = bigobj ? *s.u32(at + 12) : *s.u16(at + 12);
    const std::uint64_t storage_class = *s.u8(at + h->symbol_size - 2);
    i += *s.u8(at + h->symbol_size - 1);  // its auxiliary records
    // A static symbol of value 0 names its section, not a variable in it.
    if (storage_class == IMAGE_SYM_CLASS_STATIC && value == 0) continue;
    if (!name || section == 0 || section > region_of.size() || !region_of[section - 1]) continue;
    const std::size_t index = *region_of[section - 1];
    if (value >= out.regions[index].size) continue;
    out.symbols.push_back({std::string(*name), index, value});
  }
  return std::nullopt;
}

}  // namespace builtin_tree::inspect
