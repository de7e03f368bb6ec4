// The target an object is written for: its format, class, byte order,
// machine and the marks that its toolchain puts on every object, read from a
// reference object that the program's own compiler made, so that the tree's
// object links with the rest of the program as one of its own.
#ifndef BUILTIN_TREE_GENERATOR_OBJECT_TARGET_HPP
#define BUILTIN_TREE_GENERATOR_OBJECT_TARGET_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "layout/bytes.hpp"
#include "walk/failure.hpp"

namespace builtin_tree::gen {

enum class object_format { elf, coff, mach_o };

// How the target's C++ compiler spells the names of variables.
enum class cxx_abi { itanium, msvc };

struct target {
  object_format format = object_format::elf;
  bool wide = true;  // 64-bit addresses
  byte_order order = byte_order::little;
  cxx_abi abi = cxx_abi::itanium;
  // ELF e_machine, COFF Machine, or Mach-O cputype.
  std::uint32_t machine = 0;
  // Mach-O cpusubtype.
  std::uint32_t machine_subtype = 0;
  // ELF: e_flags, EI_OSABI and EI_ABIVERSION.
  std::uint32_t flags = 0;
  std::uint8_t os_abi = 0;
  std::uint8_t abi_version = 0;
  // ELF: the bytes of the reference's .note.gnu.property (the properties,
  // such as IBT and SHSTK or BTI and PAC, that a link keeps only when every
  // object has them); empty when it has none.
  std::string gnu_property;
  // COFF: the value of the reference's @feat.00 symbol (SafeSEH, CET and
  // the like), when it has one.
  std::optional<std::uint32_t> coff_features;
  // Mach-O: the reference's platform and minimum OS version load command,
  // whole, in the target's byte order; empty when it has none.
  std::string version_command;
};

// The target of `object` (the bytes of an object file, or of an executable
// for the machine it runs on), named `path` in messages.
[[nodiscard]] status read_target(std::string_view object, const std::string& path, target& out);

// Why `name` cannot be the tree's variable, or empty when it can: it must be
// an identifier that is not a keyword, or one qualified by namespaces
// ("app::assets"). See also name_fault().
[[nodiscard]] std::string variable_fault(std::string_view name);

// The symbol that the target's C++ compiler gives `extern const
// builtin_tree::tree <variable>;`, `variable` having no variable_fault().
[[nodiscard]] std::string symbol_name(const target& t, std::string_view variable);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_OBJECT_TARGET_HPP
