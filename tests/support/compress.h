#pragma once
// Compressed forms of test bodies, made with the reference encoders.

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace veq::test {

enum class TCoding { Gzip, Zlib, RawDeflate, Brotli };

inline std::vector<std::uint8_t> Compress(const std::string& text, TCoding coding) {
  std::vector<std::uint8_t> out(text.size() + 1024);
  if (coding == TCoding::Brotli) {
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                               &size, out.data())) {
      throw std::runtime_error("brotli failed");
    }
    out.resize(size);
    return out;
  }
  const int windowBits = coding == TCoding::Gzip ? 31 : coding == TCoding::Zlib ? 15 : -15;
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace veq::test
