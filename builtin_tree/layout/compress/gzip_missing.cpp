// The generator as built without the library of gzip: it lays no gzip forms in.
#include "compress.hpp"

namespace builtin_tree::gen {

std::unique_ptr<compressor> make_gzip(std::uint64_t /*size*/) { return nullptr; }

std::string gzip_maker() { return {}; }

}  // namespace builtin_tree::gen
