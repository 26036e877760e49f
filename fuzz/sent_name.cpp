// The name a redirected client's first bytes ask for: a name found is one a resolver takes (lower
// case, no port), and a prefix of the bytes either still waits for more or answers as the whole.
// Input: the client's bytes.

#include "kit/network/sent_name.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veq::kit;
  using veq::fuzz::Require;
  constexpr std::size_t kLimit = 4096;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TSentName whole = SentName(bytes, kLimit);
  if (whole.status == TSentNameStatus::Found) {
    Require(!whole.name.empty() && whole.name.size() <= 253, "a name found is a name");
    Require(std::none_of(whole.name.begin(), whole.name.end(),
                         [](char c) { return c >= 'A' && c <= 'Z'; }),
            "a name found is lower case");
  } else {
    Require(whole.name.empty(), "no name unless found");
  }
  const TSentName prefix = SentName(bytes.substr(0, size / 2), kLimit);
  Require(prefix.status == TSentNameStatus::NeedMore || prefix.status == whole.status,
          "a prefix waits for more or answers as the whole");
  return 0;
}
