#pragma once
// The protocol layer driven by byte arrays: a fixture that starts the layer with the test program
// (recording what the layer posts) and a configuration in a temporary folder, and hands bytes to
// connections through the layer's handler table. No socket is involved.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/abi/veqkit.h"
#include "kit/network/ip_address.h"
#include "kit/protocol/protocol_kit.h"
#include "tests/kit/protocol/test_program.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class ProtocolLayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.Reset(TestProgram::Transport::Record);
    WriteFile(dir_.Path() + "kit.json", R"({"stateFolder": ")" + dir_.Path() + R"(state"})");
    config_ =
        std::make_unique<ScopedEnv>("TESSALINE_KIT_CONFIG", (dir_.Path() + "kit.json").c_str());
    ASSERT_TRUE(pfc_init(program_.Events(), (dir_.Path() + "data").c_str()));
    ASSERT_TRUE(pfc_setRootSSLCertSubject("Tessaline"));
    kit::TProtocolKit::Instance().Exceptions().SetClock([this] { return now_; });
  }

  void TearDown() override {
    pfc_free();
    for (int kind = 0; kind < PF_EXCEPTION_KINDS; ++kind) {
      pfc_deleteExceptions(kind);
      pfc_setExceptionsTimeout(kind, PF_EXCEPTION_TIMEOUT_SECONDS);
    }
    kit::TProtocolKit::Instance().Exceptions().SetClock({});
  }

  // A new outgoing connection to the address and port, announced as connected.
  ENDPOINT_ID Connect(const char* address = "192.0.2.10", std::uint16_t port = 443) {
    NF_TCP_CONN_INFO info{};
    info.direction = NF_DIRECTION_OUT;
    info.ip_family = NF_AF_INET;
    kit::WriteSocketAddress(*kit::TIpAddress::Parse(address), port, info.remoteAddress);
    const ENDPOINT_ID id = ++lastId_;
    Handler()->tcpConnected(id, &info);
    return id;
  }

  void Close(ENDPOINT_ID id) {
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
  static void SendByteByByte(ENDPOINT_ID id, const std::string& bytes) {
    for (const char c : bytes) Send(id, std::string(1, c));
  }

  TestProgram& program_ = TestProgram::Instance();
  TempDir dir_;
  std::unique_ptr<ScopedEnv> config_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  static inline ENDPOINT_ID lastId_ = 1000;
};

}  // namespace veq::test
