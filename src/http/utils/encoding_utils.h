#pragma once
// Which charset a Content-Type names and which text encoding a charset name resolves to, with
// a default for names nothing knows. As an object it keeps one resolved encoding.

#include <memory>
#include <string>
#include <string_view>

#include "http/utils/encoding.h"

namespace veq {

class IEncodingUtils {
 public:
  virtual ~IEncodingUtils() = default;
  virtual const TEncoding& Encoding() const = 0;
};

using IEncodingUtilsPtr = std::shared_ptr<IEncodingUtils>;

class TEncodingUtils final : public IEncodingUtils {
 public:
  // Resolves the name as GetEncoding does.
  TEncodingUtils(std::string_view encodingName, const TEncoding& defaultEncoding);
  explicit TEncodingUtils(TEncoding encoding) : encoding_(std::move(encoding)) {}

  const TEncoding& Encoding() const override { return encoding_; }

  // The "charset=" parameter's value (cut at "," or ";", quotes removed, trimmed); failing that,
  // a bare parameter that looks like a charset ("utf-8", "utf8", "ascii", "iso-…",
  // "windows-…", "cp…"); else empty.
  static std::string GetCharsetFromContentType(std::string_view contentType);
  // The encoding of the name: what the C library knows by it, else the code page of a
  // "cp<number>" name ("cp_1251", "CP-866"); `isCreated` tells that one was found. An empty or
  // unknown name gives the default.
  static TEncoding GetEncoding(std::string_view encodingName, const TEncoding& defaultEncoding,
                               bool& isCreated);
  static TEncoding GetEncodingContentType(std::string_view contentType,
                                          const TEncoding& defaultEncoding, bool& isCreated);
  // Whether the encoding writes "<a" as those two ASCII bytes, as the HTML scanner needs.
  static bool IsSingleByteSupported(const TEncoding& encoding);

 private:
  TEncoding encoding_;
};

}  // namespace veq
