#pragma once
// The WebSocket messages of the local server: each text message is one JSON request of the
// in-page manager (client "GUI") or the browser extension (client "EXT"), answered on the same
// connection with one JSON reply; changes of the user's lists are announced to every client as
// {"action":"updated"} a second later.
//
// Pages and extensions are told apart by the Origin of the connection: the manager's key is the
// page token of its script tag, and it may change only what concerns its own page's site; the
// extension is answered only from the origins the user listed in App/ExtensionOrigins, and only
// there does it learn the installation id that is its key.

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <thread>

namespace veq {

class ILocalProxyHost;

// One WebSocket connection of the local server.
class ILocalProxyClient {
 public:
  virtual ~ILocalProxyClient() = default;
  // The Origin header of the connection's upgrade request; empty without one.
  virtual const std::string& Origin() const = 0;
  // Queues a text message; does nothing once the connection has closed.
  virtual void SendText(std::string text) = 0;
};

class TLocalProxyMessaging {
 public:
  // Sends a text message to every open WebSocket connection of the server.
  using TBroadcast = std::function<void(const std::string& text)>;

  // The host must outlive the messaging; `broadcast` may be called from a notice thread until
  // Stop.
  TLocalProxyMessaging(ILocalProxyHost& host, TBroadcast broadcast);
  // Stops.
  ~TLocalProxyMessaging();
  TLocalProxyMessaging(const TLocalProxyMessaging&) = delete;
  TLocalProxyMessaging& operator=(const TLocalProxyMessaging&) = delete;

  // The server's message event: anything but a JSON object of a known client gets no reply.
  void LocalProxyMessage(ILocalProxyClient& connection, std::string_view text);
  // The reply text to a request of the in-page manager from a page of `origin`; empty for a
  // wrong key or an origin that is not an http or https page.
  std::string HandleGuiClientMessage(const nlohmann::ordered_json& request,
                                     const std::string& origin);
  // The reply text to a request of the browser extension from `origin`.
  std::string HandleExtensionClientMessage(const nlohmann::ordered_json& request,
                                           const std::string& origin);
  // Raises App/SyncVersion and tells every client "updated" a second later, from a notice
  // thread of its own.
  void NotifyExtensionUpdate();
  // Cuts the waiting notices short (they send nothing) and joins their threads. Later notices
  // are refused.
  void Stop();

 private:
  struct TNotice {
    std::jthread Thread;
    bool Done = false;  // under FLock
  };

  void RunNotice(std::stop_token stop, TNotice* notice);

  ILocalProxyHost& FHost;
  TBroadcast FBroadcast;
  std::mutex FLock;
  std::condition_variable_any FWake;
  std::list<TNotice> FNotices;  // under FLock; finished ones are joined when the next starts
  bool FStopped = false;        // under FLock
};

}  // namespace veq
