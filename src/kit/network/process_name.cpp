// nf_getProcessNameW: the executable path of a process, from /proc, as UTF-16.

#include <cstdint>
#include <string>

#include "kit/abi/veqkit.h"
#include "kit/network/process_lookup.h"

namespace {

// The length of the UTF-8 sequence that the byte starts; 0 for a byte that starts none.
int SequenceLength(unsigned char byte) {
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) return 2;
  if ((byte & 0xF0) == 0xE0) return 3;
  if ((byte & 0xF8) == 0xF0) return 4;
  return 0;
}

// UTF-8 to UTF-16. Linux paths are any bytes: a byte that starts no valid, shortest sequence
// becomes U+FFFD.
std::u16string ToUtf16(const std::string& text) {
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = SequenceLength(byte);
    bool valid = length > 0 && i + length <= text.size();
    char32_t cp = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    valid = valid && cp >= kSmallest[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    if (!valid) {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

}  // namespace

extern "C" {

bool nf_getProcessNameW(uint32_t processId, char16_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return false;
  try {
    const std::string path = veq::kit::TProcessLookup::ExecutablePath(processId);
    if (path.empty()) return false;
    const std::u16string units = ToUtf16(path);
    if (units.size() >= length) return false;  // the terminator must fit
    units.copy(buffer, units.size());
    buffer[units.size()] = u'\0';
    return true;
  } catch (...) {
    return false;
  }
}

}  // extern "C"
