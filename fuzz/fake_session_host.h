#pragma once
// The program and the connection as a kit HTTP session sees them, for the session fuzz targets:
// whole objects are posted unchanged, parts are answered with verdicts that the input picks.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "kit/abi/veqkit.h"
#include "kit/objects/pf_object.h"
#include "kit/protocol/http_session.h"

namespace veq::fuzz {

template <typename Session>
class TFakeSessionHost final : public kit::IHttpSessionHost {
 public:
  // `picks` chooses, byte by byte in turn, among `verdicts`; without picks every part passes.
  TFakeSessionHost(std::string_view picks, std::span<const int> verdicts)
      : picks_(picks), verdicts_(verdicts) {}
  void Attach(Session& session) { session_ = &session; }

  void WriteToServer(std::string_view bytes) override { toServer.append(bytes); }
  void WriteToClient(std::string_view bytes) override { toClient.append(bytes); }
  void EndToServer() override {}
  void EndToClient() override {}
  void CloseConnection() override {}
  bool RaiseWhole(kit::TPFObject& object) override {
    session_->Post(object);
    return true;
  }
  int RaisePart(kit::TPFObject&) override {
    if (picks_.empty()) return PF_PART_BYPASS;
    const auto pick = static_cast<unsigned char>(picks_[next_++ % picks_.size()]);
    return verdicts_[pick % verdicts_.size()];
  }

  std::string toServer;
  std::string toClient;

 private:
  std::string_view picks_;
  std::span<const int> verdicts_;
  std::size_t next_ = 0;
  Session* session_ = nullptr;
};

}  // namespace veq::fuzz
