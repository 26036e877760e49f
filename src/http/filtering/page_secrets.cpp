#include "http/filtering/page_secrets.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <utility>

#include "foundation/exceptions.h"

namespace veq {

namespace {

constexpr std::size_t kRandomBytes = 16;

std::string RandomHex() {
  std::array<unsigned char, kRandomBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw CustomVeqException("no random bytes for the page secrets");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

}  // namespace

TPageSecrets::TPageSecrets(TClock clock) : pageToken_(RandomHex()), clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point TPageSecrets::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

std::string TPageSecrets::IssueProceedTicket(std::string_view url) {
  std::string ticket = RandomHex();
  const auto now = Now();
  std::lock_guard lock(ticketsLock_);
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
  const bool good = found->second.url == url && now - found->second.issued <= kTicketLifetime;
  tickets_.erase(found);
  return good;
}

}  // namespace veq
