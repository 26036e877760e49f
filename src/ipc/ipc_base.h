#pragma once
// The part of the pipe components that the service's server and the desktop program's client
// share: the events, the requested state and the commands built as JSON messages. Sends may
// come from any thread; the events arrive on the component's loop thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace veq {

// The server's number for one connected client, counted from 1; 0 addresses every client.
using TIpcClientId = std::uint64_t;

class TVEQIPCBase {
 public:
  using TIPCCommandEvent = std::function<void(TIpcClientId clientId, const std::string& command,
                                              const std::string& data)>;
  using TIPCErrorEvent = std::function<void(const std::string& errorMsg)>;
  using TIPCConnectionEvent = std::function<void()>;

  explicit TVEQIPCBase(std::string pipeName) : FPipeName(std::move(pipeName)) {}
  virtual ~TVEQIPCBase() = default;
  TVEQIPCBase(const TVEQIPCBase&) = delete;
  TVEQIPCBase& operator=(const TVEQIPCBase&) = delete;

  // The socket's path.
  const std::string& PipeName() const { return FPipeName; }

  virtual bool GetActive() const { return FActive; }
  virtual void SetActive(bool value) { FActive = value; }
  virtual bool GetIsConnected() const = 0;

  // {"command": Command} to every client.
  void SendCommand(const std::string& command);
  // The same with "settings" := Data parsed as JSON; Data that is empty or no JSON adds nothing.
  void SendCommand(const std::string& command, const std::string& data);
  // To the one client `pipe`, or to all when it is 0.
  virtual void SendJson(const nlohmann::ordered_json& jsonObj, TIpcClientId pipe) = 0;

  TIPCCommandEvent OnCommand;
  TIPCErrorEvent OnError;
  TIPCConnectionEvent OnConnect;
  TIPCConnectionEvent OnDisconnect;

 protected:
  void DoCommand(TIpcClientId clientId, const std::string& command, const std::string& data);
  void DoError(const std::string& msg);
  void DoConnect();
  void DoDisconnect();

  std::string FPipeName;
  std::atomic<bool> FActive{false};
};

}  // namespace veq
