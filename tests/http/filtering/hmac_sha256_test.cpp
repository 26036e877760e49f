// HMAC-SHA256 from prepared key states, against the published test vectors.

#include "http/filtering/hmac_sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/exceptions.h"

namespace veq {
namespace {

// Writes the high four bits of each byte first and always two digits, so 0x0b becomes "0b" and a
// 32-byte digest gives 64 characters, comparable with the lower-case vectors.
std::string Hex(const THmacSha256::TDigest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

TEST(HmacSha256Test, MatchesTheRfc4231Vectors) {
  const struct {
    const char* name;
    std::vector<unsigned char> key;
    std::string message;
    const char* mac;
  } cases[] = {
      {"case 1", std::vector<unsigned char>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2",
       {'J', 'e', 'f', 'e'},
       "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::vector<unsigned char>(20, 0xaa), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // One object serves both Mac calls below: the key is prepared once, and a call must work
    // without changing that prepared state.
    const THmacSha256 hmac(row.key);
    EXPECT_EQ(Hex(hmac.Mac(row.message)), row.mac);
    EXPECT_EQ(Hex(hmac.Mac(row.message)), row.mac) << "the prepared states stay as they were";
  }
}

// SHA-256 works on blocks of 64 bytes. HMAC would hash a longer key first, but this class throws
// instead, so callers must keep keys to 64 bytes or fewer.
TEST(HmacSha256Test, AKeyLongerThanABlockIsRefused) {
  EXPECT_THROW(THmacSha256(std::vector<unsigned char>(65, 1)), CustomVeqException);
  EXPECT_NO_THROW(THmacSha256(std::vector<unsigned char>(64, 1)));
}

}  // namespace
}  // namespace veq
