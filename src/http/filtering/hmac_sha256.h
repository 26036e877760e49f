#pragma once
// HMAC-SHA256 under one key for many short messages, as the bypass-cookie names need one per
// request: the key's inner and outer blocks are digested once, and each message continues copies
// of those two states (OpenSSL's one-shot HMAC fetches the digest anew on every call, several
// times the work for a host name). Any thread may call Mac at once; the key is not kept.

#include <array>
#include <memory>
#include <span>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's digest state

namespace veq {

class THmacSha256 {
 public:
  static constexpr std::size_t kSize = 32;
  using TDigest = std::array<unsigned char, kSize>;

  // Raises CustomVeqException when the digest is not available. A key longer than the digest's
  // 64-byte block is refused as well: nothing here needs one.
  explicit THmacSha256(std::span<const unsigned char> key);

  TDigest Mac(std::string_view message) const;

 private:
  struct TStateDeleter {
    void operator()(evp_md_ctx_st* state) const noexcept;
  };
  using TState = std::unique_ptr<evp_md_ctx_st, TStateDeleter>;

  TState inner_;
  TState outer_;
};

}  // namespace veq
