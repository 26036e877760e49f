#pragma once
// The desktop program's end of the service's pipe: connects with a time-out, reconnects on a
// timer while active, sends commands and typed records as framed JSON messages, and turns every
// received message into OnCommand. The socket and the reconnect timer live on the main thread:
// create, activate and free the client there, where its events arrive too; a send from another
// thread is handed to the main thread. Failures go to OnError and never raise.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "ipc/ipc_base.h"

namespace veq {

class TVEQIPCClient final : public TVEQIPCBase {
 public:
  // Inactive and unconnected; ConnectTimeout 1000 ms, ReconnectInterval 5000 ms.
  explicit TVEQIPCClient(std::string pipeName);
  // Stops the timer and disconnects, flushing what is queued.
  ~TVEQIPCClient() override;

  // On: connects once ("Failed to connect to server" when that fails) and starts the reconnect
  // timer. Off: stops the timer, disconnects and raises OnDisconnect.
  void SetActive(bool value) override;
  bool GetIsConnected() const override;
  // While active and not connected, connects first (waiting up to ConnectTimeout); while active
  // and still not connected the message is dropped with an error, while inactive silently.
  void SendJson(const nlohmann::ordered_json& jsonObj, TIpcClientId pipe) override;

  // A socket that is not there fails at once; a busy one is waited for this long.
  int ConnectTimeout() const;
  void SetConnectTimeout(int milliseconds);
  int ReconnectInterval() const;
  // Values of 0 or less are ignored.
  void SetReconnectInterval(int milliseconds);
  // Whether the reconnect timer runs (it does while active).
  bool ReconnectTimerActive() const;

  // One reconnect attempt when active and not connected.
  void KeepAlive();
  // While connected, waits until what is queued has been written or the time-out passes.
  void WaitForResponses(int timeoutMs);

  // {"command": command, "settings": the record as a JSON object}.
  template <typename Record>
  void SendTypedCommand(const std::string& command, const Record& value) {
    try {
      nlohmann::ordered_json message;
      message["command"] = command;
      message["settings"] = ToJson(value);
      SendJson(message, 0);
    } catch (const std::exception& e) {
      DoError(std::string("Error sending typed command: ") + e.what());
    }
  }

 private:
  struct TImpl;
  // Connects the socket; `failure` on a failed connection, `errorPrefix` + message on an
  // exception. False after an exception.
  bool Connect(const char* failure, const char* errorPrefix);
  void ReadMessages();
  void HandleMessage(const std::string& bytes);

  std::unique_ptr<TImpl> FImpl;
};

}  // namespace veq
