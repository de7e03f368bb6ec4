/*
 * Translates digest kinds to names and back, and digests a whole content through whichever
 * make_sha256() the program is linked with. Failures come back as a status that names the file.
 */
#include "digest.hpp"

namespace builtin_tree::gen {

std::string_view digest_name(digest_kind kind) {
  return kind == digest_kind::sha256 ? "sha256" : "none";
}

bool digest_named(std::string_view name, digest_kind& out) {
  // Compares through digest_name(), so both directions share one spelling; `out` keeps its value
  // when no name matches.
  for (const digest_kind kind : {digest_kind::none, digest_kind::sha256}) {
    if (name == digest_name(kind)) {
      out = kind;
      return true;
    }
  }
  return false;
}

status finish_digest(hasher& hash, const std::string& path, std::string& out) {
  if (!hash.finish(out)) return failure{path, "could not be digested: OpenSSL failed"};
  return std::nullopt;
}

status digest_of(digest_kind kind, std::string_view bytes, const std::string& path,
                 std::string& out) {
  // Emptied before any return, so neither kind none nor a missing hasher leaves a caller's earlier
  // digest behind.
  out.clear();
  if (kind == digest_kind::none) return std::nullopt;
  const std::unique_ptr<hasher> hash = make_sha256();
  if (!hash) return no_sha256(path);
  hash->add(bytes);
  return finish_digest(*hash, path, out);
}

failure no_sha256(std::string asked) {
  return failure{std::move(asked),
                 "SHA-256 digests need OpenSSL's libcrypto, which this builtin-tree-gen was built "
                 "without: install it (Debian and Ubuntu: libssl-dev) and build builtin-tree-gen "
                 "again"};
}

}  // namespace builtin_tree::gen
