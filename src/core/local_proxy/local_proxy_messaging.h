#pragma once
// The WebSocket messages of the local server: each text message is one JSON request of the
// in-page manager (client "GUI") or the browser extension (client "EXT"), answered on the same
// connection with one JSON reply; changes of the user's lists are announced to every client as
// {"action":"updated"} a second later, once the engine in use holds the change (pages load
// again on the notice).
//
// Pages and extensions are told apart by the Origin of the connection: the manager's key is the
// page token of its script tag, which is good only with the Origin of the host it was made for,
// and it may change only what concerns that host, or the part of it its owner holds (never a
// public suffix: TDomainUtils::OwnedDomain), never a setting of the whole system; the
// extension is answered only from the origins the user listed in App/ExtensionOrigins, and only
// there does it learn the installation id that is its key.
//
// Any page may hold its own site's token, so a site's changes are limited: at most
// kPageChangesPerMinute a minute (its hiding rules and allowlist entry together), and at most
// kPageRulesPerSite hiding rules of its own in the user rules. The hiding rules pages add are
// gathered and written to the user rules together, with one save, one rebuild and one "updated"
// notice for all. A page never lifts blocking by itself: its "whitelist add" asks the user in the
// desktop programs (ILocalProxyHost::AskDesktop), whose first answer comes back over the
// service's pipe (AnswerAllowlistQuestion); at most kOpenAllowlistQuestions wait at once, each for
// kAllowlistQuestionLifetime, and a site the user refused asks again only after
// kAllowlistRefusalLifetime. Every desktop program is told "AllowlistQuestionClosed" with the
// question's id as soon as it is settled (answered, expired, every page that asked it gone, or
// the server stopped), so that the other windows close it; a later answer to it changes nothing.
//
// Only connections that came through the interception layer are answered, and only where the
// program behind them runs as a user who may change the service's settings (as the manager's
// injection is gated): another local program could otherwise claim any Origin, page or
// extension, and a user outside the group, with a token its browser read, change every user's
// lists around the pipe's group check.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace veq {

class ILocalProxyHost;

// One WebSocket connection of the local server.
class ILocalProxyClient {
 public:
  virtual ~ILocalProxyClient() = default;
  // The Origin header of the connection's upgrade request; empty without one.
  virtual const std::string& Origin() const = 0;
  // Whether the connection came through the interception layer (from a program it serves),
  // rather than straight from a local program.
  virtual bool Proxied() const = 0;
  // The user of the program at the other end: for a connection the interception layer opened,
  // the kernel's owner of the program's socket as the kit accepted it; NF_NO_USER when unknown.
  virtual std::uint32_t User() const = 0;
  // Queues a text message; does nothing once the connection has closed.
  virtual void SendText(std::string text) = 0;
  // The client showed its key: its next messages may be up to `bytes` long (they are bounded
  // small until then). Called on the connection's own thread, from the message event.
  virtual void RaiseMessageLimit(std::size_t bytes) = 0;
};

// What a client's messages may hold once its key is known: a page's requests are small; the
// extension's "set" carries the whole user rules and allowlist.
inline constexpr std::size_t kPageMessageLimit = 64 * 1024;
inline constexpr std::size_t kExtensionMessageLimit = 4 * 1024 * 1024;
inline constexpr int kPageChangesPerMinute = 10;
inline constexpr std::size_t kPageRulesPerSite = 200;
inline constexpr std::size_t kOpenAllowlistQuestions = 8;
inline constexpr std::chrono::minutes kAllowlistQuestionLifetime{5};
inline constexpr std::chrono::hours kAllowlistRefusalLifetime{1};

class TLocalProxyMessaging {
 public:
  // Sends a text message to every open WebSocket connection of the server.
  using TBroadcast = std::function<void(const std::string& text)>;
  using TClock = std::function<std::chrono::steady_clock::time_point()>;

  // The host must outlive the messaging; `broadcast` may be called from a notice thread until
  // Stop. `clock` times the sites' changes (the steady clock unless a test gives its own).
  TLocalProxyMessaging(ILocalProxyHost& host, TBroadcast broadcast, TClock clock = {});
  // Stops.
  ~TLocalProxyMessaging();
  TLocalProxyMessaging(const TLocalProxyMessaging&) = delete;
  TLocalProxyMessaging& operator=(const TLocalProxyMessaging&) = delete;

  // The server's message event: anything but a JSON object of a known client gets no reply.
  void LocalProxyMessage(ILocalProxyClient& connection, std::string_view text);
  // The reply text to a request of the in-page manager from the page of the connection's
  // Origin; empty for a key that is not that site's token or an origin that is not an http or
  // https page.
  std::string HandleGuiClientMessage(ILocalProxyClient& connection,
                                     const nlohmann::ordered_json& request);
  // The reply text to a request of the browser extension over the connection.
  std::string HandleExtensionClientMessage(ILocalProxyClient& connection,
                                           const nlohmann::ordered_json& request);
  // The user's answer to the question `id`: a yes adds its site to the allowlist. False for a
  // question that is not open (answered, expired or never asked).
  bool AnswerAllowlistQuestion(std::uint64_t id, bool allow);
  // Ends the questions whose time has passed.
  void EndExpiredAllowlistQuestions();
  // The server's event of a connection that ended: the questions that only its page asked end,
  // unanswered.
  void ConnectionClosed(const ILocalProxyClient& connection);
  // Raises App/SyncVersion and tells every client "updated" a second later, once the engine
  // holds the change, from a notice thread; changes within that second share the notice.
  void NotifyExtensionUpdate();
  // Cuts the waiting notice short (it sends nothing), joins the notice threads and writes the
  // hiding rules still gathered. Later notices and page changes are refused.
  void Stop();

 private:
  struct TNotice {
    std::jthread Thread;
    bool Done = false;  // under FLock
  };

  // Whether the site (its registrable domain) may make one more change now; counts it.
  bool TakePageChange(const std::string& site);
  struct TAllowlistQuestion {
    std::string Domain;
    std::chrono::steady_clock::time_point Asked;
    // The connections of the pages that asked it and are still open; compared, never used.
    std::set<const ILocalProxyClient*> Pages;
  };
  using TEndedQuestions = std::vector<std::pair<std::uint64_t, std::string>>;  // id, domain

  // Asks the desktop programs whether `domain` may go on the allowlist for the page of
  // `connection`; false when the question cannot be put (none connected, or too many open). A
  // question open for it already counts, and is that page's too.
  bool AskToAllowlist(const ILocalProxyClient& connection, const std::string& domain);
  // Under FLock: takes the questions asked before `now` less their lifetime out of the open ones.
  TEndedQuestions TakeExpiredQuestions(std::chrono::steady_clock::time_point now);
  // Tells the desktop programs that the questions are closed; without FLock.
  void TellQuestionsClosed(const TEndedQuestions& ended);
  // Gathers a page's hiding rule for `site`; false when the site has its fill or after Stop.
  bool GatherPageRule(const std::string& rule, const std::string& site);
  // Under FLock: starts a notice unless one is waiting.
  void ScheduleNotice();
  void RunNotice(std::stop_token stop, TNotice* notice);
  // Writes the rules to the user rules and raises App/SyncVersion, once; then they are no
  // longer gathered.
  void WriteGatheredRules(const std::vector<std::string>& rules);

  ILocalProxyHost& FHost;
  TBroadcast FBroadcast;
  TClock FClock;
  std::mutex FLock;
  std::condition_variable_any FWake;
  std::list<TNotice> FNotices;  // under FLock; finished ones are joined when the next starts
  bool FNoticeWaiting = false;  // under FLock
  bool FStopped = false;        // under FLock
  std::vector<std::string> FGatheredRules;  // under FLock; kept until written
  // The times of each site's changes within the last minute; under FLock.
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> FPageChanges;
  std::size_t FPruneAt;  // under FLock: FPageChanges is pruned when it holds this many
  std::map<std::uint64_t, TAllowlistQuestion> FQuestions;  // under FLock, by id
  std::uint64_t FLastQuestion = 0;                         // under FLock
  // When the user last refused each site (normalised), for kAllowlistRefusalLifetime; under FLock.
  std::map<std::string, std::chrono::steady_clock::time_point> FRefusals;
};

}  // namespace veq
