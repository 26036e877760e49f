// HTTP/1.1 in the kit's protocol layer. The reader: however the bytes are cut into reads, the
// head, the body and the outcome are those of the whole input. The session: with a program that
// answers parts with verdicts taken from the input and posts whole objects unchanged, what it
// sends the site reads as well-framed requests. Input: one byte of flags (bit 0: a response),
// one that chooses the cuts, then the application's bytes, a NUL, the site's bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fake_session_host.h"
#include "fuzz/fuzz_input.h"
#include "kit/abi/veqkit.h"
#include "kit/objects/pf_object.h"
#include "kit/protocol/http_reader.h"
#include "kit/protocol/http_session.h"

namespace {

using veq::fuzz::Require;
using veq::kit::THttpReader;

// A block needs a response posted during the call, which the host never posts.
constexpr int kVerdicts[] = {PF_PART_MORE_DATA, PF_PART_FILTER, PF_PART_BYPASS,
                             PF_PART_SEND_AND_BYPASS, PF_PART_SEND_AND_CONTINUE};
using veq::kit::THttpReadError;

struct TRead {
  bool headDone = false;
  bool done = false;
  bool failed = false;
  veq::kit::THttpHead head;
  std::string body;
};

template <typename Cut>
TRead ReadWith(bool request, std::string_view bytes, Cut nextLength) {
  THttpReader reader(request);
  TRead read;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = nextLength();
    reader.Feed(bytes.substr(at, length), read.body);
    at += length;
  }
  reader.FeedEnd(read.body);
  read.headDone = reader.HeadDone();
  read.done = reader.Done();
  read.failed = reader.Error() != THttpReadError::None;
  read.head = reader.Head();
  return read;
}

// Whether the bytes are a run of well-framed requests, the last one possibly unfinished.
bool WellFramedRequests(std::string bytes) {
  while (!bytes.empty()) {
    THttpReader reader(true);
    std::string body;
    reader.Feed(bytes, body);
    if (reader.Error() != THttpReadError::None) return false;
    if (!reader.Done()) return true;
    bytes = reader.TakeRest();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool request = (data[0] & 1) == 0;
  std::uint32_t cut = data[1] | 1u;
  const auto pieces = veq::fuzz::SplitInput(data + 2, size - 2, 2);

  const std::string_view bytes = request ? pieces[0] : pieces[1];
  const TRead whole = ReadWith(request, bytes, [&] { return bytes.size(); });
  const TRead cuts = ReadWith(request, bytes, [&] {
    cut = cut * 1103515245u + 12345u;  // the next cut, from 1 to 64 bytes
    return std::size_t{1} + (cut >> 16) % 64;
  });
  Require(whole.headDone == cuts.headDone, "the cuts do not change whether the head is read");
  Require(whole.done == cuts.done && whole.failed == cuts.failed,
          "the cuts do not change the outcome");
  if (whole.headDone && !whole.failed) {
    Require(whole.head.firstLine == cuts.head.firstLine, "the same first line");
    Require(whole.head.headerBlock == cuts.head.headerBlock, "the same header block");
    Require(whole.body == cuts.body, "the same body");
    Require(whole.head.headerBlock.size() <= veq::kit::kMaxHeadSize, "a bounded head");
  }

  veq::fuzz::TFakeSessionHost<veq::kit::THttpSession> host(pieces[1].substr(0, 8), kVerdicts);
  veq::kit::THttpSession session(host);
  host.Attach(session);
  session.OnClientBytes(pieces[0]);
  session.OnServerBytes(pieces[1]);
  session.OnServerEnd();
  if (!session.Raw()) Require(WellFramedRequests(host.toServer), "well-framed requests go out");
  return 0;
}
