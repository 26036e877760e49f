// ClientHello collection: however the bytes are cut into reads, the answer is the one the whole
// input gets (a rejection may be "too large" one way and "malformed" the other), and a complete
// hello reads the same. Input: one byte that chooses the cuts, then the client's bytes.

#include "kit/protocol/client_hello.h"

#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"

namespace {

using veq::kit::TClientHelloCollector;
using veq::kit::TClientHelloStatus;

int Class(TClientHelloStatus status) {
  return status == TClientHelloStatus::TooLarge ? static_cast<int>(TClientHelloStatus::Malformed)
                                                : static_cast<int>(status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t cut = data[0] | 1u;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  TClientHelloCollector whole;
  const TClientHelloStatus wholeStatus = whole.Add(bytes);

  TClientHelloCollector pieces;
  TClientHelloStatus piecesStatus = TClientHelloStatus::NeedMore;
  for (std::size_t at = 0; at < bytes.size();) {
    cut = cut * 1103515245u + 12345u;  // the next cut, from 1 to 64 bytes
    const std::size_t length = 1 + (cut >> 16) % 64;
    piecesStatus = pieces.Add(bytes.substr(at, length));
    at += length;
  }
  if (bytes.empty()) piecesStatus = pieces.Add({});

  veq::fuzz::Require(Class(wholeStatus) == Class(piecesStatus),
                     "the cuts do not change the answer");
  if (wholeStatus == TClientHelloStatus::Complete) {
    veq::fuzz::Require(whole.Hello().serverName == pieces.Hello().serverName, "the same name");
    veq::fuzz::Require(whole.Hello().alpn == pieces.Hello().alpn, "the same protocols");
    veq::fuzz::Require(whole.Hello().version == pieces.Hello().version, "the same version");
    veq::fuzz::Require(whole.Hello().offeredSessions == pieces.Hello().offeredSessions,
                       "the same offered sessions");
    veq::fuzz::Require(whole.Hello().offeredSessions.size() <= veq::kit::kMaxOfferedSessions,
                       "a bounded number of offered sessions");
    veq::fuzz::Require(whole.Hello().serverName.size() <= 253, "a bounded name");
  }
  return 0;
}
