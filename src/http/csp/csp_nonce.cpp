#include "http/csp/csp_nonce.h"

#include <openssl/rand.h>

#include <array>
#include <string_view>

#include "foundation/exceptions.h"

namespace veq {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The largest multiple of the alphabet's size within a byte: bytes at or above it are drawn
// again, so that no character is likelier than another.
constexpr unsigned kAcceptBelow = 256 / kAlphabet.size() * kAlphabet.size();

}  // namespace

std::string GenerateCspNonce() {
  std::string nonce;
  nonce.reserve(kCspNonceLength);
  std::array<unsigned char, 32> bytes{};
  while (nonce.size() < kCspNonceLength) {
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
      throw CustomVeqException("no random bytes for the CSP nonce");
    }
    for (const unsigned char byte : bytes) {
      if (byte >= kAcceptBelow) continue;
      nonce.push_back(kAlphabet[byte % kAlphabet.size()]);
      if (nonce.size() == kCspNonceLength) break;
    }
  }
  return nonce;
}

}  // namespace veq
