/*
 * Maps encodings to their names and back, and sends a request for a compressor or its maker string
 * to the function of the library concerned. Both list functions build on the single-name ones and
 * on all_encodings, so a list comes out in that order whatever order the set was filled in.
 */
#include "compress.hpp"

namespace builtin_tree::gen {

std::string_view encoding_name(encoding e) {
  switch (e) {
    case encoding::gzip:
      return "gzip";
    case encoding::br:
      return "br";
    case encoding::zstd:
      return "zstd";
  }
  return {};
}

bool encoding_named(std::string_view name, encoding& out) {
  for (const encoding e : all_encodings) {
    if (name == encoding_name(e)) {
      out = e;
      return true;
    }
  }
  return false;
}

// A set of gzip and zstd, bits 0 and 2, gives "gzip,zstd,"; an empty set gives an empty string.
std::string encoding_names(encoding_set set) {
  std::string names;
  for (const encoding e : all_encodings) {
    if ((set & bit_of(e)) != 0) names.append(encoding_name(e)).append(",");
  }
  return names;
}

// The comma ends a name rather than separating two, so "gzip,br" fails at "br" while "gzip,br,"
// gives 3. On failure `out` keeps the bits of the names read before the bad one. An empty list
// succeeds with 0.
bool encodings_named(std::string_view names, encoding_set& out) {
  out = 0;
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    encoding e{};
    if (comma == std::string_view::npos || !encoding_named(names.substr(0, comma), e)) {
      return false;
    }
    out |= bit_of(e);
    names.remove_prefix(comma + 1);
  }
  return true;
}

std::unique_ptr<compressor> make_compressor(encoding e, std::uint64_t size) {
  switch (e) {
    case encoding::gzip:
      return make_gzip(size);
    case encoding::br:
      return make_br(size);
    case encoding::zstd:
      return make_zstd(size);
  }
  return nullptr;
}

std::string maker_of(encoding e) {
  switch (e) {
    case encoding::gzip:
      return gzip_maker();
    case encoding::br:
      return br_maker();
    case encoding::zstd:
      return zstd_maker();
  }
  return {};
}

failure no_compressor(encoding e, std::string asked) {
  const std::string_view library = e == encoding::gzip ? "zlib (Debian and Ubuntu: zlib1g-dev)"
                                   : e == encoding::br ? "brotli (Debian and Ubuntu: libbrotli-dev)"
                                                       : "zstd (Debian and Ubuntu: libzstd-dev)";
  return failure{std::move(asked), std::string(encoding_name(e)) + " needs " +
                                       std::string(library) +
                                       ", which this builtin-tree-gen was built without: "
                                       "install it and build builtin-tree-gen again"};
}

}  // namespace builtin_tree::gen
