// The compressed forms the generator may lay in beside each file's content,
// for a server to send as they lie. Each is made by its own library, where
// the generator was built with it, at that encoding's best level.
#ifndef BUILTIN_TREE_LAYOUT_COMPRESS_COMPRESS_HPP
#define BUILTIN_TREE_LAYOUT_COMPRESS_COMPRESS_HPP

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "walk/failure.hpp"

namespace builtin_tree::gen {

// In the order the tree lays their forms out, as builtin_tree::encoding
// numbers them.
enum class encoding { gzip, br, zstd };
inline constexpr std::array<encoding, 3> all_encodings{encoding::gzip, encoding::br,
                                                       encoding::zstd};

// A set of encodings, bit i for the encoding numbered i.
using encoding_set = std::uint32_t;
[[nodiscard]] constexpr encoding_set bit_of(encoding e) {
  return encoding_set{1} << static_cast<unsigned>(e);
}

// "gzip", "br" or "zstd", as HTTP's Content-Encoding, --compress and the
// shards' lists name them.
[[nodiscard]] std::string_view encoding_name(encoding e);
// The encoding `name` names; false for none.
[[nodiscard]] bool encoding_named(std::string_view name, encoding& out);

// The names of `set`, each followed by ","; and back, false where a name
// is not an encoding's.
[[nodiscard]] std::string encoding_names(encoding_set set);
[[nodiscard]] bool encodings_named(std::string_view names, encoding_set& out);

// Compresses the bytes given to it in turn.
class compressor {
 public:
  compressor() = default;
  compressor(const compressor&) = delete;
  compressor& operator=(const compressor&) = delete;
  virtual ~compressor() = default;

  virtual void add(std::string_view bytes) = 0;
  // The compressed form of what was added; false when the library failed.
  [[nodiscard]] virtual bool finish(std::string& out) = 0;
};

// A compressor of `e` for `size` bytes of input; null where the generator
// was built without its library.
[[nodiscard]] std::unique_ptr<compressor> make_compressor(encoding e, std::uint64_t size);

// One of those, by its library; each null where it is missing.
[[nodiscard]] std::unique_ptr<compressor> make_gzip(std::uint64_t size);
[[nodiscard]] std::unique_ptr<compressor> make_br(std::uint64_t size);
[[nodiscard]] std::unique_ptr<compressor> make_zstd(std::uint64_t size);

// What makes the forms of `e`: its library's version and the settings it is
// run with, which a form kept from an earlier run must have been made by to
// stand for one made now; empty where the generator was built without it.
[[nodiscard]] std::string maker_of(encoding e);
[[nodiscard]] std::string gzip_maker();
[[nodiscard]] std::string br_maker();
[[nodiscard]] std::string zstd_maker();

// Why `asked`, a request for `e`, cannot be met by a generator built
// without its library.
[[nodiscard]] failure no_compressor(encoding e, std::string asked);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_COMPRESS_COMPRESS_HPP
