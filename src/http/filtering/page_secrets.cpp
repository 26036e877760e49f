#include "http/filtering/page_secrets.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>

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

}  // namespace

TPageSecrets::TPageSecrets() {
  std::array<unsigned char, kTokenBytes> token{};
  FillRandom(token.data(), token.size());
  pageToken_ = Hex(token.data(), token.size());
  FillRandom(cookieKey_.data(), cookieKey_.size());
}

std::string TPageSecrets::BypassCookieName(std::string_view host) const {
  const std::string name = CookieHost(host);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), cookieKey_.data(), static_cast<int>(cookieKey_.size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest,
           &length) == nullptr) {
    throw CustomVeqException("HMAC-SHA256 failed for the bypass cookie name");
  }
  return "veq_" + Hex(digest, length).substr(0, kCookieHexDigits);
}

}  // namespace veq
