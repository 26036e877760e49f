/*
 * Computes HMAC-SHA256 from OpenSSL digest states prepared once per key. The constructor stores
 * one state that has digested the key under the inner pad and one for the outer pad; Mac copies
 * them into a state of its own and leaves them unchanged, so one object serves many messages. A
 * failing digest call ends in CustomVeqException, not in a partial result.
 */
#include "http/filtering/hmac_sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "foundation/exceptions.h"

namespace veq {

namespace {

constexpr std::size_t kBlock = 64;

[[noreturn]] void Fail() { throw CustomVeqException("HMAC-SHA256 failed"); }

// A digest state that has taken the key's block XORed with `pad`.
evp_md_ctx_st* PaddedState(std::span<const unsigned char> key, unsigned char pad) {
  // A key shorter than the block is filled up with zeros: with 32 key bytes, bytes 32 to 63 hold
  // the bare pad.
  std::array<unsigned char, kBlock> block{};
  for (std::size_t i = 0; i < kBlock; ++i) {
    block[i] = static_cast<unsigned char>((i < key.size() ? key[i] : 0) ^ pad);
  }
  EVP_MD_CTX* state = EVP_MD_CTX_new();
  const bool ready = state != nullptr && EVP_DigestInit_ex(state, EVP_sha256(), nullptr) == 1 &&
                     EVP_DigestUpdate(state, block.data(), block.size()) == 1;
  OPENSSL_cleanse(block.data(), block.size());
  if (!ready) {
    // Freed by hand because no TState owns it yet; EVP_MD_CTX_free accepts null, so a failed
    // allocation may come here too.
    EVP_MD_CTX_free(state);
    Fail();
  }
  return state;
}

}  // namespace

void THmacSha256::TStateDeleter::operator()(evp_md_ctx_st* state) const noexcept {
  EVP_MD_CTX_free(state);
}

THmacSha256::THmacSha256(std::span<const unsigned char> key) {
  if (key.size() > kBlock) Fail();
  inner_.reset(PaddedState(key, 0x36));
  outer_.reset(PaddedState(key, 0x5c));
}

THmacSha256::TDigest THmacSha256::Mac(std::string_view message) const {
  const TState work(EVP_MD_CTX_new());
  TDigest innerDigest{};
  TDigest digest{};
  unsigned int length = 0;
  // The work state serves both passes: the second copy replaces what the finished inner pass left
  // in it.
  if (!work || EVP_MD_CTX_copy_ex(work.get(), inner_.get()) != 1 ||
      EVP_DigestUpdate(work.get(), message.data(), message.size()) != 1 ||
      EVP_DigestFinal_ex(work.get(), innerDigest.data(), &length) != 1 ||
      EVP_MD_CTX_copy_ex(work.get(), outer_.get()) != 1 ||
      EVP_DigestUpdate(work.get(), innerDigest.data(), innerDigest.size()) != 1 ||
      EVP_DigestFinal_ex(work.get(), digest.data(), &length) != 1) {
    Fail();
  }
  return digest;
}

}  // namespace veq
