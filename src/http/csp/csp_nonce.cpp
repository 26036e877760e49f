#include "http/csp/csp_nonce.h"

#include <openssl/rand.h>

#include <array>
#include <string_view>
#include <utility>

#include "foundation/exceptions.h"

namespace veq {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The largest multiple of the alphabet's size within a byte: bytes at or above it are drawn
// again, so that no character is likelier than another.
constexpr unsigned kAcceptBelow = 256 / kAlphabet.size() * kAlphabet.size();

// A call to the generator costs about as much for 512 bytes as for 32 (some 2 µs here), and
// every filtered page asks for a nonce: each thread draws a block and hands its bytes out in
// turn, each once, cleared as it goes. (The core forks only to run another program at once.)
struct TRandomPool {
  std::array<unsigned char, 512> bytes{};
  std::size_t next = bytes.size();
};

unsigned char NextRandomByte() {
  thread_local TRandomPool pool;
  if (pool.next == pool.bytes.size()) {
    if (RAND_bytes(pool.bytes.data(), static_cast<int>(pool.bytes.size())) != 1) {
      throw CustomVeqException("no random bytes for the CSP nonce");
    }
    pool.next = 0;
  }
  return std::exchange(pool.bytes[pool.next++], 0);
}

}  // namespace

std::string GenerateCspNonce() {
  std::string nonce;
  nonce.reserve(kCspNonceLength);
  while (nonce.size() < kCspNonceLength) {
    const unsigned char byte = NextRandomByte();
    if (byte >= kAcceptBelow) continue;
    nonce.push_back(kAlphabet[byte % kAlphabet.size()]);
  }
  return nonce;
}

}  // namespace veq
