/*
 * Implements the hasher interface over one OpenSSL digest context. A failed step clears a flag
 * that the later steps test first, so add() needs no result and finish() reports a failure from
 * anywhere in the sequence.
 */
#include <openssl/evp.h>

#include "digest.hpp"

namespace builtin_tree::gen {

namespace {

class openssl_sha256 : public hasher {
 public:
  openssl_sha256() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ != nullptr && EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
  }
  openssl_sha256(const openssl_sha256&) = delete;
  openssl_sha256& operator=(const openssl_sha256&) = delete;
  ~openssl_sha256() override { EVP_MD_CTX_free(context_); }

  void add(std::string_view bytes) override {
    ok_ = ok_ && EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1;
  }

  bool finish(std::string& out) override {
    // Room for OpenSSL's largest digest, cut afterwards to the bytes written. After an earlier
    // failure the final call is skipped, `size` stays 0 and `out` ends empty.
    out.assign(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): OpenSSL's byte type
    ok_ = ok_ &&
          EVP_DigestFinal_ex(context_, reinterpret_cast<unsigned char*>(out.data()), &size) == 1;
    out.resize(size);
    return ok_ && size == digest_size(digest_kind::sha256);
  }

 private:
  EVP_MD_CTX* context_;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<hasher> make_sha256() { return std::make_unique<openssl_sha256>(); }

}  // namespace builtin_tree::gen
