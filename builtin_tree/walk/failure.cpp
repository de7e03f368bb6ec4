#include "failure.hpp"

#include <cctype>
#include <cstring>

#include "escape.hpp"

namespace builtin_tree::gen {

std::string message(const failure& f) { return printable(f.path) + ": " + f.reason; }

std::string system_reason(int error_number) {
  // strerror() is enough: the generator is single-threaded.
  std::string text = std::strerror(error_number);  // NOLINT(concurrency-mt-unsafe)
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace builtin_tree::gen
