/*
 * Tells a file's format by its first bytes and passes it to the reader for that format. A
 * universal Mach-O file is taken apart into slices, each read as a file of its own and then merged
 * into one image. Merging shifts region offsets and the symbols' region indices, so that both hold
 * for the whole file. Byte order is set on each slice's regions before the merge, as slices may
 * differ in it.
 */
#include "image.hpp"

namespace builtin_tree::inspect {

namespace {

// A universal Mach-O file, as <mach-o/fat.h> gives it: big-endian headers,
// then a fat_arch (or fat_arch_64) for each slice, a whole Mach-O file. A
// Java class file starts with the same magic number, then its version,
// which reads as more slices than any universal file has.
constexpr std::string_view FAT_MAGIC = "\xca\xfe\xba\xbe";
constexpr std::string_view FAT_MAGIC_64 = "\xca\xfe\xba\xbf";
constexpr std::uint64_t most_slices = 30;

gen::status read_slice(std::string_view file, image& out);

gen::status read_universal(std::string_view file, image& out) {
  const gen::byte_reader r(file, gen::byte_order::big);
  const bool wide = file.substr(0, FAT_MAGIC_64.size()) == FAT_MAGIC_64;
  // Offset and size are 4 bytes each in the 20-byte entry and 8 each in the 32-byte one, so the
  // size lies at 12 or at 16.
  const std::uint64_t arch_size = wide ? 32 : 20;
  const std::uint64_t slices = r.u32(4).value_or(0);
  out.format = "Mach-O universal, " + std::to_string(slices) + " slices";
  for (std::uint64_t i = 0; i < slices; ++i) {
    const std::uint64_t at = 8 + i * arch_size;
    const auto offset = r.word(at + 8, wide);
    const auto size = r.word(wide ? at + 16 : at + 12, wide);
    const auto bytes = offset && size ? r.bytes(*offset, *size) : std::nullopt;
    if (!bytes) return malformed("a slice of its universal Mach-O file lies outside it");
    image slice;
    if (gen::status s = read_slice(*bytes, slice)) return s;
    if (slice.target.format != gen::object_format::mach_o) {
      return malformed("a slice of its universal Mach-O file is no Mach-O file");
    }
    // Symbols refer to regions by index: with 5 regions already merged, a slice's symbol in region
    // 2 becomes one in region 7. Its offset is relative to the region and stays.
    const std::size_t base = out.regions.size();
    for (region& reg : slice.regions) {
      reg.offset += *offset;
      out.regions.push_back(std::move(reg));
    }
    for (symbol& sym : slice.symbols) {
      sym.region += base;
      out.symbols.push_back(std::move(sym));
    }
    // The target is that of the last slice read, while out.format keeps describing the universal
    // file.
    out.target = slice.target;
  }
  return std::nullopt;
}

gen::status read_slice(std::string_view file, image& out) {
  const auto starts = [&](std::string_view magic) { return file.substr(0, magic.size()) == magic; };
  gen::status s;
  if (starts("\x7f"
             "ELF")) {
    s = read_elf(file, out);
  } else if (starts("\xcf\xfa\xed\xfe") || starts("\xce\xfa\xed\xfe") ||
             starts("\xfe\xed\xfa\xcf") || starts("\xfe\xed\xfa\xce")) {
    s = read_mach_o(file, out);
  } else {
    s = read_coff(file, out);
  }
  // The ELF and Mach-O readers leave each region's order at its default and set it in the target
  // alone.
  for (region& r : out.regions) r.order = out.target.order;
  return s;
}

}  // namespace

gen::status read_image(std::string_view file, image& out) {
  out = image{};
  const std::uint64_t slices = gen::byte_reader(file, gen::byte_order::big).u32(4).value_or(0);
  // The count tells universal files from Java class files: a Java 8 class has 52 in these four
  // bytes, above most_slices, and so goes on to read_slice().
  if ((file.substr(0, FAT_MAGIC.size()) == FAT_MAGIC ||
       file.substr(0, FAT_MAGIC_64.size()) == FAT_MAGIC_64) &&
      slices != 0 && slices <= most_slices) {
    return read_universal(file, out);
  }
  return read_slice(file, out);
}

}  // namespace builtin_tree::inspect
