#pragma once
// The per-process secrets that pages may see in place of the installation id, which is a
// lasting secret and also the local server's key: the page tokens that the manager tag carries
// and the local server accepts from page clients, and the one-time values of the block pages'
// "Proceed Anyway", each good for one load of the one URL it was made for. Made when the core
// starts, from the system's cryptographic generator; any thread may use them.
//
// Any site can read the token of its own pages, so each host gets a token of its own: a keyed
// hash of the host under a key made for this run, which never leaves the process. The host is
// taken exactly: "www.<suffix>" must not speak for "<suffix>".

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace veq {

class TPageSecrets {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  // A block page left open longer asks again.
  static constexpr std::chrono::minutes kTicketLifetime{30};
  // Block pages served and not yet proceeded from; the oldest goes first.
  static constexpr std::size_t kMaxTickets = 256;
  static constexpr std::string_view kProceedParameter = "veq-proceed";

  // Raises CustomVeqException when no random bytes can be had. An empty clock is the system's.
  explicit TPageSecrets(TClock clock = {});

  // The token of the host of a page address or origin ("https://www.site.test:8443/a"): the
  // host in its one spelling (TURLUtils::CanonicalHost), so any scheme, port or path share it,
  // but not "site.test" and "www.site.test". 128 bits of HMAC-SHA256 as 32 lower-case hex
  // digits; empty should the hash fail, which no client's key matches.
  std::string PageToken(std::string_view pageUrl) const;
  // A fresh 128-bit value (32 hex digits) for the block page of `url`.
  std::string IssueProceedTicket(std::string_view url);
  // True once for a ticket issued for exactly this URL within its lifetime; the ticket is spent
  // whether or not the URL is its own, so a guess costs the guesser the ticket.
  bool RedeemProceedTicket(std::string_view url, std::string_view ticket);

 private:
  struct TTicket {
    std::string url;
    std::chrono::steady_clock::time_point issued;
  };

  std::chrono::steady_clock::time_point Now() const;

  std::array<unsigned char, 32> pageKey_{};  // never logged nor sent
  TClock clock_;
  std::mutex ticketsLock_;
  std::unordered_map<std::string, TTicket> tickets_;
};

}  // namespace veq
