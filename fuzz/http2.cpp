// HTTP/2 frames and header blocks in the kit's HTTP/2 session. With a program that answers parts
// with verdicts taken from the input and posts whole objects unchanged, whatever either side
// sends, what leaves towards each side is a run of whole frames. Input: two bytes giving the
// length of the application's frames (sent after the connection preface, which the target adds)
// and one the number of verdicts, then the application's frames, the verdicts and the site's
// frames (frames hold NUL bytes, so lengths cut the input).

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fake_session_host.h"
#include "fuzz/fuzz_input.h"
#include "kit/abi/veqkit.h"
#include "kit/objects/pf_object.h"
#include "kit/protocol/http2_session.h"

namespace {

using veq::fuzz::Require;

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr int kVerdicts[] = {PF_PART_MORE_DATA, PF_PART_FILTER,          PF_PART_BYPASS,
                             PF_PART_BLOCK,     PF_PART_SEND_AND_BYPASS, PF_PART_SEND_AND_CONTINUE};

// Whether the bytes are whole frames, each a 9-byte header and the length it gives.
bool WholeFrames(std::string_view bytes) {
  while (!bytes.empty()) {
    if (bytes.size() < 9) return false;
    const std::size_t length = (static_cast<unsigned char>(bytes[0]) << 16) |
                               (static_cast<unsigned char>(bytes[1]) << 8) |
                               static_cast<unsigned char>(bytes[2]);
    if (bytes.size() < 9 + length) return false;
    bytes.remove_prefix(9 + length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const auto take = [&rest](std::size_t length) {
    const std::string_view piece = rest.substr(0, length);
    rest.remove_prefix(piece.size());
    return piece;
  };
  const std::string_view application = take((std::size_t{data[0]} << 8) | data[1]);
  veq::fuzz::TFakeSessionHost<veq::kit::THttp2Session> host(take(data[2]), kVerdicts);
  const std::string_view site = rest;
  veq::kit::THttp2Session session(host);
  host.Attach(session);
  session.OnClientBytes(std::string(kPreface) + std::string(application));
  session.OnServerBytes(site);
  session.OnServerEnd();
  Require(WholeFrames(host.toClient), "whole frames go to the application");
  Require(host.toServer.rfind(kPreface, 0) == 0, "the site gets the connection preface first");
  Require(WholeFrames(std::string_view(host.toServer).substr(kPreface.size())),
          "whole frames go to the site");
  return 0;
}
