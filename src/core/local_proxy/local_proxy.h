#pragma once
// TLocalProxy: the local server of the core service. Its set-up writes the self host's TLS
// files when they are missing, starts the server on them when they are PEM files (with one
// retry), and hands the four ports to the driver-kit component; the routes and the WebSocket
// messages are served through the core's host. The core service creates it, runs the set-up
// once per start and stops it with the core.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/local_proxy/local_proxy_host.h"
#include "core/local_proxy/local_proxy_messaging.h"
#include "core/local_proxy/local_proxy_server.h"

namespace veq {

class TLocalProxy {
 public:
  // The host and the sink must outlive the local server.
  TLocalProxy(ILocalProxyHost& host, ILocalProxyPortSink& portSink);
  // Stops.
  ~TLocalProxy();
  TLocalProxy(const TLocalProxy&) = delete;
  TLocalProxy& operator=(const TLocalProxy&) = delete;

  // Exports the TLS files and binds the server when local/VEQSelf.crt and local/VEQSelf.pem are
  // PEM files; deletes both when either is not, so that the next start exports them again.
  void SetupLocalProxy();
  // Binds and starts the server and hands over its ports; a failure is logged with `retry` and
  // tried once more while `retry` is 0 or less.
  void SetLocalProxyBindings(int retry);
  // The file's first line begins with "-----BEGIN"; false for any error.
  static bool IsPemFile(const std::string& fileName);

  // The ports of the last successful binding; all 0 before.
  TLocalProxyPorts Ports() const;
  bool Active() const;
  // Tells every client that the user's lists changed.
  void NotifyExtensionUpdate() { FMessaging.NotifyExtensionUpdate(); }
  // The user's answer, from the desktop program, to a page's request to be allowlisted.
  bool AnswerAllowlistQuestion(std::uint64_t id, bool allow) {
    return FMessaging.AnswerAllowlistQuestion(id, allow);
  }
  // Ends the pages' questions whose time has passed; the desktop programs close them.
  void EndExpiredAllowlistQuestions() { FMessaging.EndExpiredAllowlistQuestions(); }
  // Ends the waiting notices and closes the server.
  void Stop();

 private:
  ILocalProxyHost& FHost;
  ILocalProxyPortSink& FPortSink;
  ILogPtr FLog;
  TLocalProxyServer FServer;
  TLocalProxyMessaging FMessaging;
  mutable std::mutex FPortsLock;
  TLocalProxyPorts FPorts;  // under FPortsLock
};

}  // namespace veq
