#pragma once
// The kit's protocol layer driven in-process by byte arrays: one run starts the layer with a
// program's event table and a configuration in a temporary folder, and hands bytes to
// connections through the layer's handler table. No socket is involved. One run at a time, as
// the layer is one per process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/abi/veqkit.h"
#include "kit/network/ip_address.h"
#include "kit/protocol/protocol_kit.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"

namespace veq::test {

class ProtocolLayerRun {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Starts the layer with the table; its configuration and data go under `folder` (ending with
  // "/"), and `clock` times the TLS exceptions. Started() tells whether it came up.
  ProtocolLayerRun(PFEvents* events, const std::string& folder, Clock clock) {
    WriteFile(folder + "kit.json", R"({"stateFolder": ")" + folder + R"(state"})");
    config_ = std::make_unique<ScopedEnv>("TESSALINE_KIT_CONFIG", (folder + "kit.json").c_str());
    started_ =
        pfc_init(events, (folder + "data").c_str()) && pfc_setRootSSLCertSubject("Tessaline");
    kit::TProtocolKit::Instance().Exceptions().SetClock(std::move(clock));
  }
  // Stops the layer and forgets its TLS exceptions.
  ~ProtocolLayerRun() {
    pfc_free();
    for (int kind = 0; kind < PF_EXCEPTION_KINDS; ++kind) {
      pfc_deleteExceptions(kind);
      pfc_setExceptionsTimeout(kind, PF_EXCEPTION_TIMEOUT_SECONDS);
    }
    kit::TProtocolKit::Instance().Exceptions().SetClock({});
  }
  ProtocolLayerRun(const ProtocolLayerRun&) = delete;
  ProtocolLayerRun& operator=(const ProtocolLayerRun&) = delete;

  bool Started() const { return started_; }

  // A new outgoing connection of the process to the address and port, its socket the user's,
  // announced as connected.
  static ENDPOINT_ID Connect(const char* address, std::uint16_t port, std::uint32_t processId = 0,
                             std::uint32_t userId = NF_NO_USER) {
    NF_TCP_CONN_INFO info{};
    info.processId = processId;
    info.userId = userId;
    info.direction = NF_DIRECTION_OUT;
    info.ip_family = NF_AF_INET;
    kit::WriteSocketAddress(*kit::TIpAddress::Parse(address), port, info.remoteAddress);
    const ENDPOINT_ID id = ++lastId_;
    Handler()->tcpConnected(id, &info);
    return id;
  }
  static void Close(ENDPOINT_ID id) {
    NF_TCP_CONN_INFO info{};
    Handler()->tcpClosed(id, &info);
  }

  static NF_EventHandler* Handler() { return pfc_getNFEventHandler(); }
  static void Send(ENDPOINT_ID id, const std::string& bytes) {
    Handler()->tcpSend(id, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  static void Receive(ENDPOINT_ID id, const std::string& bytes) {
    Handler()->tcpReceive(id, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // That side finished sending.
  static void SendEnd(ENDPOINT_ID id) { Handler()->tcpSend(id, nullptr, 0); }
  static void ReceiveEnd(ENDPOINT_ID id) { Handler()->tcpReceive(id, nullptr, 0); }

 private:
  std::unique_ptr<ScopedEnv> config_;
  bool started_ = false;
  static inline ENDPOINT_ID lastId_ = 1000;
};

}  // namespace veq::test
