#include "http/filtering/page_secrets.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>

#include "foundation/exceptions.h"
#include "foundation/text/text_case.h"

namespace veq {

namespace {

constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kCookieHexDigits = 32;

std::string Hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

void FillRandom(unsigned char* bytes, std::size_t count) {
  if (RAND_bytes(bytes, static_cast<int>(count)) != 1) {
    throw CustomVeqException("no random bytes for the page secrets");
  }
}

// The host without a port ("[::1]:8080" keeps its brackets), lower-cased.
std::string CookieHost(std::string_view host) {
  const std::size_t close = host.find(']');
  const std::size_t colon = host.find(':', close == std::string_view::npos ? 0 : close);
  if (close != std::string_view::npos || std::count(host.begin(), host.end(), ':') == 1) {
    host = host.substr(0, colon);
  }
  return AsciiLowerCase(host);
}

// A fresh key of the digest's size, wiped once the HMAC has taken it.
THmacSha256 MakeCookieNames() {
  std::array<unsigned char, THmacSha256::kSize> key{};
  FillRandom(key.data(), key.size());
  THmacSha256 names(key);
  OPENSSL_cleanse(key.data(), key.size());
  return names;
}

}  // namespace

TPageSecrets::TPageSecrets() : cookieNames_(MakeCookieNames()) {
  std::array<unsigned char, kTokenBytes> token{};
  FillRandom(token.data(), token.size());
  pageToken_ = Hex(token.data(), token.size());
}

std::string TPageSecrets::BypassCookieName(std::string_view host) const {
  const THmacSha256::TDigest digest = cookieNames_.Mac(CookieHost(host));
  return "veq_" + Hex(digest.data(), digest.size()).substr(0, kCookieHexDigits);
}

}  // namespace veq
