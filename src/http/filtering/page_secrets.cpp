/*
 * Makes two kinds of value for pages: tokens derived from a host, and random tickets kept in a
 * table. A page token is computed from pageKey_ on each call and not stored, so equal hosts get
 * equal tokens for as long as the object lives. Tickets sit in tickets_ under ticketsLock_ until a
 * redeem attempt spends them or a later issue sweeps them out.
 */
#include "http/filtering/page_secrets.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/exceptions.h"
#include "rules/url/url_utils.h"

namespace veq {

namespace {

constexpr std::size_t kRandomBytes = 16;

void FillRandom(unsigned char* bytes, std::size_t size) {
  if (RAND_bytes(bytes, static_cast<int>(size)) != 1) {
    throw CustomVeqException("no random bytes for the page secrets");
  }
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half comes first: the byte 0x3f gives "3f".
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

std::string RandomHex() {
  std::array<unsigned char, kRandomBytes> bytes{};
  FillRandom(bytes.data(), bytes.size());
  return Hex(bytes.data(), bytes.size());
}

}  // namespace

TPageSecrets::TPageSecrets(TClock clock) : clock_(std::move(clock)) {
  FillRandom(pageKey_.data(), pageKey_.size());
}

std::string TPageSecrets::PageToken(std::string_view pageUrl) const {
  const std::string site = TURLUtils::CanonicalHost(TURLUtils::GetHost(pageUrl));
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int size = 0;
  // The token uses the first 16 bytes of the MAC, so a shorter result counts as a failure just as
  // a null one does.
  if (HMAC(EVP_sha256(), pageKey_.data(), static_cast<int>(pageKey_.size()),
           reinterpret_cast<const unsigned char*>(site.data()), site.size(), mac.data(),
           &size) == nullptr ||
      size < kRandomBytes) {
    return {};
  }
  return Hex(mac.data(), kRandomBytes);
}

std::chrono::steady_clock::time_point TPageSecrets::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::string TPageSecrets::IssueProceedTicket(std::string_view url) {
  std::string ticket = RandomHex();
  const auto now = Now();
  std::lock_guard lock(ticketsLock_);
  // Expired tickets go first, so a live one is given up only when 256 unexpired ones remain.
  std::erase_if(tickets_,
                [now](const auto& entry) { return now - entry.second.issued > kTicketLifetime; });
  if (tickets_.size() >= kMaxTickets) {
    tickets_.erase(std::min_element(
        tickets_.begin(), tickets_.end(),
        [](const auto& a, const auto& b) { return a.second.issued < b.second.issued; }));
  }
  tickets_.emplace(ticket, TTicket{std::string(url), now});
  return ticket;
}

bool TPageSecrets::RedeemProceedTicket(std::string_view url, std::string_view ticket) {
  const auto now = Now();
  std::lock_guard lock(ticketsLock_);
  const auto found = tickets_.find(std::string(ticket));
  if (found == tickets_.end()) return false;
  // Worked out before the erase, which destroys the entry that `found` points to. A ticket aged
  // exactly 30 minutes still passes, and the sweep in IssueProceedTicket keeps it at that age too.
  const bool good = found->second.url == url && now - found->second.issued <= kTicketLifetime;
  tickets_.erase(found);
  return good;
}

}  // namespace veq
