#include "digest.hpp"

namespace builtin_tree::gen {

std::string_view digest_name(digest_kind kind) {
  return kind == digest_kind::sha256 ? "sha256" : "none";
}

bool digest_named(std::string_view name, digest_kind& out) {
  for (const digest_kind kind : {digest_kind::none, digest_kind::sha256}) {
    if (name == digest_name(kind)) {
      out = kind;
      return true;
    }
  }
  return false;
}

failure no_sha256(std::string asked) {
  return failure{std::move(asked),
                 "SHA-256 digests need OpenSSL's libcrypto, which this builtin-tree-gen was built "
                 "without: install it (Debian and Ubuntu: libssl-dev) and build builtin-tree-gen "
                 "again"};
}

}  // namespace builtin_tree::gen
