#pragma once
// The service's side of the pipe: listens on the socket, tracks its clients, hands each
// whole message to OnCommand and writes messages to one client or all. It lives on one Asio
// loop thread: create, activate, free it and receive its events there; SendJson and the
// commands may be called from any thread and go through the loop. Only the first process that
// locks "<socket>.lock" serves the name; a socket file left behind by a killed server is
// replaced.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "foundation/log.h"
#include "ipc/ipc_base.h"
#include "platform/peer_policy.h"

namespace boost::asio {
class io_context;
}

namespace veq {

// A client's write queue may hold this much; a client that falls further behind is dropped.
inline constexpr std::size_t kMaxIpcClientQueueBytes = 32u << 20;

class TVEQIPCServer final : public TVEQIPCBase {
 public:
  using TClientConnectEvent = std::function<void(TIpcClientId clientId)>;
  using TClientDisconnectEvent = std::function<void(TIpcClientId clientId)>;

  // `log` receives refused peers (uid and pid); nullptr logs nothing.
  TVEQIPCServer(boost::asio::io_context& loop, std::string pipePath,
                TPeerPolicy policy = DefaultPeerPolicy(), ILogPtr log = nullptr);
  ~TVEQIPCServer() override;

  bool GetActive() const override;
  bool GetIsConnected() const override { return GetActive(); }
  void SetActive(bool value) override;
  void SendJson(const nlohmann::ordered_json& jsonObj, TIpcClientId pipe) override;
  // {"command": Command} to that one client.
  void SendToClient(const std::string& command, TIpcClientId clientId);
  // The same as SendCommand(Command, Data).
  void Broadcast(const std::string& command, const std::string& data) {
    SendCommand(command, data);
  }

  TClientConnectEvent OnClientConnect;
  TClientDisconnectEvent OnClientDisconnect;

 private:
  struct TImpl;
  std::shared_ptr<TImpl> FServer;
};

}  // namespace veq
