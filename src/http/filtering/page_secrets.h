#pragma once
// The per-process secrets that pages may see in place of the installation id, which is a
// lasting secret and also the local server's key: the page token that the manager tag carries
// and the local server accepts from page clients, and the key of the per-host bypass-cookie
// names, so that a page learns at most its own host's name. Made once, when the core starts,
// from the system's cryptographic generator; read by any thread.

#include <string>
#include <string_view>

#include "http/filtering/hmac_sha256.h"

namespace veq {

class TPageSecrets {
 public:
  // Raises CustomVeqException when no random bytes can be had.
  TPageSecrets();

  // 128 random bits as 32 lower-case hex digits.
  const std::string& PageToken() const noexcept { return pageToken_; }
  // "veq_" + the first 32 hex digits of HMAC-SHA256(key, the host lower-cased, without port).
  std::string BypassCookieName(std::string_view host) const;

 private:
  std::string pageToken_;
  THmacSha256 cookieNames_;
};

}  // namespace veq
