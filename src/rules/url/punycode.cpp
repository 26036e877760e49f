/*
 * Converts a host to ASCII label by label: HostToAscii decodes each label's UTF-8, copies an
 * all-ASCII label unchanged and hands the code points of others to EncodeLabel. That writes the
 * ASCII characters first, then each remaining one as a variable-length number, with Adapt
 * resetting the digit thresholds after each. Letters are neither lower-cased nor normalised here.
 */
#include "rules/url/punycode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/text/text_encoding.h"

namespace veq {
namespace {

constexpr std::uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint64_t kInitialBias = 72, kInitialN = 128;

std::uint64_t Adapt(std::uint64_t delta, std::uint64_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint64_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char Digit(std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::string EncodeLabel(const std::vector<char32_t>& input) {
  std::string out;
  for (const char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const std::uint64_t basic = out.size();
  if (basic > 0) out.push_back('-');
  std::uint64_t n = kInitialN, delta = 0, bias = kInitialBias, handled = basic;
  while (handled < input.size()) {
    std::uint64_t m = UINT32_MAX;
    for (const char32_t c : input) {
      if (c >= n) m = std::min<std::uint64_t>(m, c);
    }
    // Each code point value skipped on the way to m counts for handled + 1 insertion places:
    // «bücher» gives (252 - 128) * 6 = 744, and the "b" before "ü" makes it 745.
    delta += (m - n) * (handled + 1);
    n = m;
    for (const char32_t c : input) {
      if (c < n) ++delta;
      if (c != n) continue;
      std::uint64_t q = delta;
      // 745 comes out as "kva": a digit below its threshold t ends the number, so numbers need no
      // separator.
      for (std::uint64_t k = kBase;; k += kBase) {
        const std::uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out.push_back(Digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(Digit(q));
      bias = Adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

}  // namespace

std::optional<std::string> HostToAscii(std::string_view host) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    // For the last label dot is npos, and substr clamps the huge count to the host's end.
    const std::string_view label = host.substr(start, dot - start);
    std::vector<char32_t> points;
    bool ascii = true;
    for (std::size_t i = 0; i < label.size();) {
      char32_t cp = 0;
      const std::size_t n = DecodeUtf8(label, i, cp);
      if (n == 0) return std::nullopt;
      ascii = ascii && cp < 0x80;
      points.push_back(cp);
      i += n;
    }
    if (ascii) {
      out.append(label);
    } else {
      out.append("xn--").append(EncodeLabel(points));
    }
    if (dot == std::string_view::npos) return out;
    out.push_back('.');
    start = dot + 1;
  }
}

}  // namespace veq
