#include "utf8_model.hpp"

#include <algorithm>
#include <cstdint>

namespace builtin_tree::testing {

namespace {

// The encoding of the scalar value `v`: its bits spread over the lead byte
// and the continuation bytes of the shortest form that holds them.
std::string encode(std::uint32_t v) {
  const auto byte = [](std::uint32_t b) { return static_cast<char>(b); };
  if (v < 0x80) return {byte(v)};
  if (v < 0x800) return {byte(0xC0 | v >> 6U), byte(0x80 | (v & 0x3F))};
  if (v < 0x10000) {
    return {byte(0xE0 | v >> 12U), byte(0x80 | (v >> 6U & 0x3F)), byte(0x80 | (v & 0x3F))};
  }
  return {byte(0xF0 | v >> 18U), byte(0x80 | (v >> 12U & 0x3F)), byte(0x80 | (v >> 6U & 0x3F)),
          byte(0x80 | (v & 0x3F))};
}

// A sequence of up to four bytes as one number, its length in the low byte,
// which orders sequences of one length as their bytes are ordered.
std::uint64_t key(std::string_view bytes) {
  std::uint64_t k = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    k = k << 8U | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0U);
  }
  return k << 8U | bytes.size();
}

// The encoding of every scalar value: U+0000 to U+10FFFF but the surrogates.
const std::vector<std::uint64_t>& encodings() {
  static const std::vector<std::uint64_t> all = [] {
    std::vector<std::uint64_t> out;
    for (std::uint32_t v = 0; v <= 0x10FFFF; ++v) {
      if (v < 0xD800 || v > 0xDFFF) out.push_back(key(encode(v)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return all;
}

bool is_encoding(std::string_view bytes) {
  return bytes.size() <= 4 &&
         std::binary_search(encodings().begin(), encodings().end(), key(bytes));
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += "0123456789ABCDEF"[b >> 4U];
    out += "0123456789ABCDEF"[b & 15U];
  }
  return out;
}

constexpr const char* places[] = {"first", "second", "third", "fourth"};

}  // namespace

bool encodes_scalar_values(std::string_view bytes) {
  // No encoding starts another, so at most one length fits.
  while (!bytes.empty()) {
    const std::size_t longest = std::min<std::size_t>(bytes.size(), 4);
    std::size_t length = 1;
    while (length <= longest && !is_encoding(bytes.substr(0, length))) ++length;
    if (length > longest) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::vector<utf8_edge> utf8_edges() {
  std::vector<utf8_edge> out;
  const auto add = [&](std::string bytes, const std::string& what) {
    const bool well_formed = encodes_scalar_values(bytes);
    out.push_back({hex(bytes) + ": " + what, std::move(bytes), well_formed});
  };
  for (unsigned lead = 0; lead < 256; ++lead) {
    const std::string l(1, static_cast<char>(lead));
    // The least encoding that starts with `lead`, of the one length that
    // encodings starting with it have: keys are in the order of their bytes.
    std::string least;
    for (std::size_t length = 1; length <= 4 && least.empty(); ++length) {
      std::string probe = l + std::string(length - 1, '\0');
      const auto at = std::lower_bound(encodings().begin(), encodings().end(), key(probe));
      if (at != encodings().end() && (*at & 0xFFU) == length && *at >> 32U == lead) {
        for (std::size_t i = 0; i < length; ++i) {
          least += static_cast<char>(*at >> (8 * (4 - i)) & 0xFFU);
        }
      }
    }
    if (least.empty()) {
      add(l, "a byte that starts no encoding");
      for (const std::string_view after : {"\x80", "\xBF", "\x80\x80\x80"}) {
        add(l + std::string(after), "a byte that starts no encoding, before continuation bytes");
      }
      continue;
    }
    add(least, "the first byte that " + hex(l) + " takes at each place after it");
    for (std::size_t place = 1; place < least.size(); ++place) {
      std::vector<unsigned> taken;
      for (unsigned b = 0; b < 256; ++b) {
        std::string bytes = least;
        bytes[place] = static_cast<char>(b);
        if (is_encoding(bytes)) taken.push_back(b);
      }
      const std::string where = std::string(" that ") + hex(l) + " takes " + places[place];
      const auto with = [&](unsigned b) {
        std::string bytes = least;
        bytes[place] = static_cast<char>(b);
        return bytes;
      };
      add(with(taken.back()), "the last byte" + where);
      if (taken.front() > 0) add(with(taken.front() - 1), "the byte before the first" + where);
      if (taken.back() < 255) add(with(taken.back() + 1), "the byte after the last" + where);
    }
    for (std::size_t length = 1; length < least.size(); ++length) {
      add(least.substr(0, length), "the least encoding that starts with " + hex(l) +
                                       ", cut short after " + std::to_string(length) +
                                       (length == 1 ? " byte" : " bytes"));
    }
  }
  return out;
}

}  // namespace builtin_tree::testing
