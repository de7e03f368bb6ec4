// valid_path() against a model of the path rules written another way: a
// decoder of code points with explicit range checks, and a split into
// elements. The two must agree on every input.
#include <builtin_tree/tree.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Decodes one code point from `bytes` at `i`; false where the bytes are not
// the shortest encoding of a scalar value.
bool decode(std::string_view bytes, std::size_t& i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  const std::uint32_t lead = byte(i);
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) {
    ++i;
    return true;
  }
  if (lead >> 5U == 0x6U) {
    length = 2;
    value = lead & 0x1FU;
  } else if (lead >> 4U == 0xEU) {
    length = 3;
    value = lead & 0x0FU;
  } else if (lead >> 3U == 0x1EU) {
    length = 4;
    value = lead & 0x07U;
  } else {
    return false;
  }
  if (i + length > bytes.size()) return false;
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint32_t next = byte(i + k);
    if (next >> 6U != 0x2U) return false;
    value = value << 6U | (next & 0x3FU);
  }
  const std::uint32_t shortest_minimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < shortest_minimum[length]) return false;    // overlong
  if (value >= 0xD800 && value <= 0xDFFF) return false;  // surrogate
  if (value > 0x10FFFF) return false;                    // beyond Unicode
  i += length;
  return true;
}

bool model_valid(std::string_view path) {
  for (std::size_t i = 0; i < path.size();) {
    if (!decode(path, i)) return false;
  }
  if (path == ".") return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view element =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (element.empty() || element == "." || element == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  if (builtin_tree::valid_path(path) != model_valid(path)) std::abort();
  return 0;
}
