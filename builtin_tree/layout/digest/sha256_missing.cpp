// The generator as built without OpenSSL's libcrypto: it lays no digests in.
#include "digest.hpp"

namespace builtin_tree::gen {

std::unique_ptr<hasher> make_sha256() { return nullptr; }

}  // namespace builtin_tree::gen
