// The generator as built without the library of zstd: it lays no zstd forms in.
#include "compress.hpp"

namespace builtin_tree::gen {

std::unique_ptr<compressor> make_zstd(std::uint64_t /*size*/) { return nullptr; }

std::string zstd_maker() { return {}; }

}  // namespace builtin_tree::gen
