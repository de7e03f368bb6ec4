// The digests the generator may lay in beside each file's content. Only the
// generator computes them, with a cryptographic library, where it was built
// with one; the runtime reads the bytes.
#ifndef BUILTIN_TREE_LAYOUT_DIGEST_DIGEST_HPP
#define BUILTIN_TREE_LAYOUT_DIGEST_DIGEST_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "walk/failure.hpp"

namespace builtin_tree::gen {

enum class digest_kind { none, sha256 };

// "none" or "sha256", as --digest and the plan of the steps name them.
[[nodiscard]] std::string_view digest_name(digest_kind kind);
// The kind `name` names; false for none.
[[nodiscard]] bool digest_named(std::string_view name, digest_kind& out);

// The bytes a digest of `kind` takes before each content.
[[nodiscard]] constexpr std::uint64_t digest_size(digest_kind kind) {
  return kind == digest_kind::sha256 ? 32 : 0;
}

// Digests the bytes given to it in turn.
class hasher {
 public:
  hasher() = default;
  hasher(const hasher&) = delete;
  hasher& operator=(const hasher&) = delete;
  virtual ~hasher() = default;

  virtual void add(std::string_view bytes) = 0;
  // The digest of what was added; false when the library failed.
  [[nodiscard]] virtual bool finish(std::string& out) = 0;
};

// SHA-256, by OpenSSL's libcrypto; null where the generator was built
// without it.
[[nodiscard]] std::unique_ptr<hasher> make_sha256();

// The digest of what `hash` was given, the bytes of the file at `path`.
[[nodiscard]] status finish_digest(hasher& hash, const std::string& path, std::string& out);

// The digest of `bytes`, of the file at `path`, where `kind` asks for one;
// empty for none.
[[nodiscard]] status digest_of(digest_kind kind, std::string_view bytes, const std::string& path,
                               std::string& out);

// Why `asked`, a request for SHA-256, cannot be met by a generator built
// without OpenSSL's libcrypto.
[[nodiscard]] failure no_sha256(std::string asked);

}  // namespace builtin_tree::gen

#endif  // BUILTIN_TREE_LAYOUT_DIGEST_DIGEST_HPP
