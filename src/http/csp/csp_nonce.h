#pragma once
// The nonce that the injected script and style tags of one filtered document carry, and that
// the document's rewritten policy allows. Made fresh for every document from the system's
// cryptographic generator: a nonce shared between pages would let any page read it and pass
// its own scripts on every other.

#include <string>

namespace veq {

inline constexpr std::size_t kCspNonceLength = 16;

// 16 characters of [A-Za-z0-9], each equally likely. Raises when no random bytes can be had.
std::string GenerateCspNonce();

}  // namespace veq
