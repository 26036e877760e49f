#pragma once
// Compressed forms of test bodies, made with the reference encoders, and decoding bombs: a few
// coded bytes that stand for a body of zeros of any size.

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veq::test {

enum class TCoding { Gzip, Zlib, RawDeflate, Brotli, Zstd };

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
  if (coding == TCoding::Zstd) {
    out.resize(ZSTD_compressBound(text.size()));
    const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 19);
    if (ZSTD_isError(size)) throw std::runtime_error("zstd failed");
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

// A self-contained raw deflate block of the bytes: after a full flush it refers to nothing before
// it, so that it may follow any other such block, or itself.
inline std::string DeflateBlock(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string block(deflateBound(&z, static_cast<uLong>(bytes.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  deflate(&z, Z_FULL_FLUSH);
  block.resize(z.total_out);
  deflateEnd(&z);
  return block;
}

// `start`, then `size` zero bytes, as one zstd frame of the window given (2^windowLog bytes).
inline std::string ZstdZeros(std::uint64_t size, std::string_view start = {}, int windowLog = 21) {
  constexpr std::size_t kBlock = 1 << 20;
  const std::string zeros(kBlock, '\0');
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
  std::string out;
  const auto code = [&](std::string_view bytes, ZSTD_EndDirective directive) {
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    std::size_t left;
    do {
      char buffer[65536];
      ZSTD_outBuffer next{buffer, sizeof buffer, 0};
      left = ZSTD_compressStream2(context, &next, &in, directive);
      if (ZSTD_isError(left)) throw std::runtime_error("zstd failed");
      out.append(buffer, next.pos);
    } while (in.pos < in.size || (directive == ZSTD_e_end && left != 0));
  };
  code(start, ZSTD_e_continue);
  for (std::uint64_t fed = 0; fed < size; fed += kBlock) {
    code(std::string_view(zeros).substr(0, std::min<std::uint64_t>(kBlock, size - fed)),
         ZSTD_e_continue);
  }
  code({}, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  return out;
}

// `start`, then `size` zero bytes, coded. Deflate forms repeat one block of 1 MiB of zeros (the
// zeros are rounded up to whole MiB); brotli and zstd code them as they stream.
inline std::string ZeroBomb(std::uint64_t size, TCoding coding, std::string_view start = {}) {
  constexpr std::size_t kBlock = 1 << 20;
  if (coding == TCoding::Zstd) return ZstdZeros(size, start);
  const std::string zeros(kBlock, '\0');
  std::string out;
  if (coding == TCoding::Brotli) {
    BrotliEncoderState* state = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, 4);
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, 24);
    const auto code = [&](std::string_view bytes, BrotliEncoderOperation operation) {
      std::size_t availIn = bytes.size();
      const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
      do {
        std::uint8_t buffer[65536];
        std::size_t availOut = sizeof buffer;
        std::uint8_t* next = buffer;
        BrotliEncoderCompressStream(state, operation, &availIn, &in, &availOut, &next, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), next - buffer);
      } while (availIn > 0 || BrotliEncoderHasMoreOutput(state) ||
               (operation == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(state)));
    };
    code(start, BROTLI_OPERATION_PROCESS);
    for (std::uint64_t fed = 0; fed < size; fed += kBlock) {
      code(std::string_view(zeros).substr(0, std::min<std::uint64_t>(kBlock, size - fed)),
           BROTLI_OPERATION_PROCESS);
    }
    code({}, BROTLI_OPERATION_FINISH);
    BrotliEncoderDestroyInstance(state);
    return out;
  }
  const std::string block = DeflateBlock(zeros);
  const std::uint64_t blocks = (size + kBlock - 1) / kBlock;
  const auto* startBytes = reinterpret_cast<const Bytef*>(start.data());
  const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
  const uLong blockAdler = adler32(1, reinterpret_cast<const Bytef*>(zeros.data()), kBlock);
  uLong crc = crc32(0, startBytes, static_cast<uInt>(start.size()));
  uLong adler = adler32(1, startBytes, static_cast<uInt>(start.size()));
  if (coding == TCoding::Gzip) out.append("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10);
  if (coding == TCoding::Zlib) out.append("\x78\xda", 2);
  if (!start.empty()) out.append(DeflateBlock(start));
  out.reserve(out.size() + blocks * block.size() + 16);
  for (std::uint64_t i = 0; i < blocks; ++i) {
    out.append(block);
    crc = crc32_combine(crc, blockCrc, kBlock);
    adler = adler32_combine(adler, blockAdler, kBlock);
  }
  out.append("\x03\0", 2);  // the last block: fixed codes, end of block
  const auto appendNumber = [&](std::uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<char>(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
    }
  };
  if (coding == TCoding::Gzip) {
    appendNumber(static_cast<std::uint32_t>(crc), false);
    appendNumber(static_cast<std::uint32_t>(start.size() + blocks * kBlock), false);
  }
  if (coding == TCoding::Zlib) appendNumber(static_cast<std::uint32_t>(adler), true);
  return out;
}

}  // namespace veq::test
