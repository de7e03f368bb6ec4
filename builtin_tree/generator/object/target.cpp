#include "target.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "formats.hpp"

namespace builtin_tree::gen {

namespace {

constexpr std::uint32_t IMAGE_FILE_MACHINE_I386 = 0x14c;

std::vector<std::string_view> components(std::string_view qualified) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t colons = qualified.find("::");
    out.push_back(qualified.substr(0, colons));
    if (colons == std::string_view::npos) return out;
    qualified.remove_prefix(colons + 2);
  }
}

// The Itanium C++ ABI: a global variable keeps its name; one in a namespace
// is a nested name, _ZN <length><name>... E. Namespaces are not substituted
// among themselves, and `std` is refused as a namespace before this.
std::string itanium_name(std::string_view variable) {
  const std::vector<std::string_view> parts = components(variable);
  if (parts.size() == 1) return std::string(variable);
  std::string out = "_ZN";
  for (const std::string_view part : parts) out.append(std::to_string(part.size())).append(part);
  return out + "E";
}

// The MSVC decoration of a const variable of class type builtin_tree::tree:
// ?name@scopes innermost first@@3Vtree@builtin_tree@@B, where each name seen
// before (of the first ten) is a digit instead, as the compiler writes it.
std::string msvc_name(std::string_view variable) {
  std::vector<std::string_view> seen;
  std::string out = "?";
  const auto fragment = [&](std::string_view name) {
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] == name) {
        out += static_cast<char>('0' + i);
        return;
      }
    }
    if (seen.size() < 10) seen.push_back(name);
    out.append(name).push_back('@');
  };
  const std::vector<std::string_view> parts = components(variable);
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) fragment(*it);
  out += "@3V";  // end of the name; a global variable of class type
  fragment("tree");
  fragment("builtin_tree");
  out += "@B";  // end of the type's name; const
  return out;
}

// The keywords of C++20 and the alternative tokens, which are spelled like
// identifiers but cannot name a variable or a namespace.
constexpr std::array<std::string_view, 92> keywords{
    "alignas",       "alignof",     "and",
    "and_eq",        "asm",         "auto",
    "bitand",        "bitor",       "bool",
    "break",         "case",        "catch",
    "char",          "char8_t",     "char16_t",
    "char32_t",      "class",       "compl",
    "concept",       "const",       "consteval",
    "constexpr",     "constinit",   "const_cast",
    "continue",      "co_await",    "co_return",
    "co_yield",      "decltype",    "default",
    "delete",        "do",          "double",
    "dynamic_cast",  "else",        "enum",
    "explicit",      "export",      "extern",
    "false",         "float",       "for",
    "friend",        "goto",        "if",
    "inline",        "int",         "long",
    "mutable",       "namespace",   "new",
    "noexcept",      "not",         "not_eq",
    "nullptr",       "operator",    "or",
    "or_eq",         "private",     "protected",
    "public",        "register",    "reinterpret_cast",
    "requires",      "return",      "short",
    "signed",        "sizeof",      "static",
    "static_assert", "static_cast", "struct",
    "switch",        "template",    "this",
    "thread_local",  "throw",       "true",
    "try",           "typedef",     "typeid",
    "typename",      "union",       "unsigned",
    "using",         "virtual",     "void",
    "volatile",      "wchar_t",     "while",
    "xor",           "xor_eq",
};

bool identifier(std::string_view name) {
  const auto letter = [](char c) {
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  return !name.empty() && letter(name.front()) &&
         std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

}  // namespace

std::string variable_fault(std::string_view name) {
  const std::vector<std::string_view> parts = components(name);
  if (!std::all_of(parts.begin(), parts.end(), identifier)) return "must be a C++ identifier";
  const auto keyword =
      std::find_first_of(parts.begin(), parts.end(), keywords.begin(), keywords.end());
  if (keyword != parts.end()) return std::string(*keyword).append(" is a C++ keyword");
  return {};
}

status read_target(std::string_view object, const std::string& path, target& out) {
  out = target{};
  const auto starts = [&](std::string_view magic) {
    return object.substr(0, magic.size()) == magic;
  };
  if (starts("\x7f"
             "ELF")) {
    return read_elf_target(object, path, out);
  }
  if (starts("\xcf\xfa\xed\xfe") || starts("\xce\xfa\xed\xfe") || starts("\xfe\xed\xfa\xcf") ||
      starts("\xfe\xed\xfa\xce")) {
    return read_mach_o_target(object, path, out);
  }
  if (starts("BC\xc0\xde") || starts("\xde\xc0\x17\x0b")) {
    return failure{path,
                   "is LLVM bitcode (compiled with -flto), which names no target: "
                   "pass an object compiled without -flto"};
  }
  if (starts("\xca\xfe\xba\xbe")) {
    return failure{path, "is a universal Mach-O file, which holds several targets: pass one"};
  }
  if (object.size() >= 2) return read_coff_target(object, path, out);
  return failure{path, "is not an object file of a known format (ELF, COFF or Mach-O)"};
}

std::string symbol_name(const target& t, std::string_view variable) {
  if (t.abi == cxx_abi::msvc) return msvc_name(variable);
  // Mach-O and 32-bit x86 Windows put an underscore before every C name.
  const bool underscore = t.format == object_format::mach_o ||
                          (t.format == object_format::coff && t.machine == IMAGE_FILE_MACHINE_I386);
  std::string name = underscore ? "_" : "";
  return name.append(itanium_name(variable));
}

}  // namespace builtin_tree::gen
