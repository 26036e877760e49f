#pragma once
// The kit's HTTP/2 session between two test peers, an application and a site, for byte-array
// tests: the session's writes are queued, and Pump moves bytes until none is left. A test derives
// from it to answer the session's objects.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "kit/protocol/http2_session.h"
#include "tests/support/h2_peer.h"

namespace veq::test {

class H2Relay : public kit::IHttpSessionHost {
 public:
  // `eagerStreams`: the application opens that many streams before it hears the settings.
  explicit H2Relay(bool slowApplication = false, std::uint32_t eagerStreams = 100)
      : app_(false, slowApplication, eagerStreams) {}

  void Pump() {
    for (int round = 0; round < 1000; ++round) {
      bool moved = false;
      if (const std::string bytes = app_.Output(); !bytes.empty()) {
        session_.OnClientBytes(bytes);
        moved = true;
      }
      if (const std::string bytes = origin_.Output(); !bytes.empty()) {
        session_.OnServerBytes(bytes);
        moved = true;
      }
      if (!toServer_.empty()) {
        origin_.Input(std::exchange(toServer_, {}));
        moved = true;
      }
      if (!toClient_.empty()) {
        app_.Input(std::exchange(toClient_, {}));
        moved = true;
      }
      if (!moved) return;
    }
    ADD_FAILURE() << "the connection never settles";
  }

  void WriteToServer(std::string_view bytes) override {
    toServer_.append(bytes);
    ++serverWrites_;
  }
  void WriteToClient(std::string_view bytes) override {
    toClient_.append(bytes);
    ++clientWrites_;
  }
  void EndToServer() override {}
  void EndToClient() override { endedToClient_ = true; }
  void CloseConnection() override { closed_ = true; }

  H2Peer app_;
  H2Peer origin_{true};
  std::string toServer_;
  std::string toClient_;
  int serverWrites_ = 0;
  int clientWrites_ = 0;
  bool closed_ = false;         // both sides at once
  bool endedToClient_ = false;  // the application's side only
  kit::THttp2Session session_{*this};
};

}  // namespace veq::test
