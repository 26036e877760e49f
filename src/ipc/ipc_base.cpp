/*
 * Builds command messages as ordered JSON and hands them to the derived component's SendJson with
 * client 0, which stands for everyone. Exceptions thrown on the way end in OnError instead of
 * reaching the caller. The Do methods raise the events and skip one that has no handler.
 */
#include "ipc/ipc_base.h"

#include <nlohmann/json.hpp>

namespace veq {

void TVEQIPCBase::SendCommand(const std::string& command) {
  try {
    nlohmann::ordered_json message;
    message["command"] = command;
    SendJson(message, 0);
  } catch (const std::exception& e) {
    DoError(std::string("Error sending command: ") + e.what());
  }
}

void TVEQIPCBase::SendCommand(const std::string& command, const std::string& data) {
  try {
    nlohmann::ordered_json message;
    message["command"] = command;
    if (!data.empty()) {
      // With exceptions switched off, bad text yields a discarded value, so the command still goes
      // out, only without "settings".
      auto settings = nlohmann::ordered_json::parse(data, nullptr, false);
      if (!settings.is_discarded()) message["settings"] = std::move(settings);
    }
    SendJson(message, 0);
  } catch (const std::exception& e) {
    DoError(std::string("Error sending command with data: ") + e.what());
  }
}

void TVEQIPCBase::DoCommand(TIpcClientId clientId, const std::string& command,
                            const std::string& data) {
  if (OnCommand) OnCommand(clientId, command, data);
}

void TVEQIPCBase::DoError(const std::string& msg) {
  if (OnError) OnError(msg);
}

void TVEQIPCBase::DoConnect() {
  if (OnConnect) OnConnect();
}

void TVEQIPCBase::DoDisconnect() {
  if (OnDisconnect) OnDisconnect();
}

}  // namespace veq
