// Quoting of outside bytes (file names, paths) for the texts the generator
// writes. Every byte outside a small safe set is escaped, so that no name can
// change what the generated code or message means.
#ifndef BUILTIN_TREE_GENERATOR_ESCAPE_HPP
#define BUILTIN_TREE_GENERATOR_ESCAPE_HPP

#include <string>
#include <string_view>

namespace builtin_tree::gen {

// Appends `bytes` to `out` as a quoted assembler string ("..."), for .ascii
// and .incbin.
void append_asm_string(std::string& out, std::string_view bytes);

// Appends `bytes` to `out` escaped for the inside of a C++ narrow string
// literal. A line feed becomes \n and a line splice, so that each line of
// `bytes` is a line of the source while the literal stays one token, which a
// compiler reads faster than many.
void append_cpp_literal_text(std::string& out, std::string_view bytes);

// `bytes` fit for a one-line message: control bytes and backslashes escaped,
// and every byte of 0x80 and above too unless the whole is well-formed UTF-8.
[[nodiscard]] std::string printable(std::string_view bytes);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_GENERATOR_ESCAPE_HPP
