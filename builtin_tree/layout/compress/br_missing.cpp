// The generator as built without the library of br: it lays no br forms in.
#include "compress.hpp"

namespace builtin_tree::gen {

std::unique_ptr<compressor> make_br(std::uint64_t /*size*/) { return nullptr; }

std::string br_maker() { return {}; }

}  // namespace builtin_tree::gen
