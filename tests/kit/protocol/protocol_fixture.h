#pragma once
// The protocol layer driven by byte arrays: a fixture that starts the layer with the test program
// (recording what the layer posts) and a configuration in a temporary folder, and hands bytes to
// connections through the layer's handler table. No socket is involved.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/abi/veqkit.h"
#include "tests/kit/protocol/test_program.h"
#include "tests/support/protocol_layer.h"
#include "tests/support/temp_dir.h"

namespace veq::test {

class ProtocolLayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.Reset(TestProgram::Transport::Record);
    layer_ =
        std::make_unique<ProtocolLayerRun>(program_.Events(), dir_.Path(), [this] { return now_; });
    ASSERT_TRUE(layer_->Started());
  }

  void TearDown() override { layer_.reset(); }

  // A new outgoing connection of the process to the address and port, its socket the user's (the
  // test's own unless named), announced as connected.
  ENDPOINT_ID Connect(const char* address = "192.0.2.10", std::uint16_t port = 443,
                      std::uint32_t processId = 0,
                      std::uint32_t userId = static_cast<std::uint32_t>(::getuid())) {
    return ProtocolLayerRun::Connect(address, port, processId, userId);
  }
  void Close(ENDPOINT_ID id) { ProtocolLayerRun::Close(id); }

  static NF_EventHandler* Handler() { return ProtocolLayerRun::Handler(); }
  static void Send(ENDPOINT_ID id, const std::string& bytes) { ProtocolLayerRun::Send(id, bytes); }
  static void Receive(ENDPOINT_ID id, const std::string& bytes) {
    ProtocolLayerRun::Receive(id, bytes);
  }
  // That side finished sending.
  static void SendEnd(ENDPOINT_ID id) { ProtocolLayerRun::SendEnd(id); }
  static void ReceiveEnd(ENDPOINT_ID id) { ProtocolLayerRun::ReceiveEnd(id); }
  static void SendByteByByte(ENDPOINT_ID id, const std::string& bytes) {
    for (const char c : bytes) Send(id, std::string(1, c));
  }

  TestProgram& program_ = TestProgram::Instance();
  // The test's own process: a known program, whose exceptions are kept (process 0 is none).
  const std::uint32_t self_ = static_cast<std::uint32_t>(::getpid());
  // The test's own user, as the kernel gives it the test's sockets.
  const std::uint32_t selfUser_ = static_cast<std::uint32_t>(::getuid());
  TempDir dir_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  std::unique_ptr<ProtocolLayerRun> layer_;
};

}  // namespace veq::test
