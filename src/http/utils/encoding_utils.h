#pragma once
// Which charset a Content-Type or a page's <meta> tags name and which text encoding a charset
// name resolves to, with a default for names nothing knows. As an object it keeps one resolved
// encoding.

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

  // The charset a Content-Type value names as a browser reads it (ContentTypeCharset: the last
  // MIME type of the value decides, quoted strings kept whole); empty when it names none.
  static std::string GetCharsetFromContentType(std::string_view contentType);
  // The charset the content attribute of a <meta http-equiv="Content-Type"> names, as a browser
  // reads it: at the first "charset" followed by blanks and "=", a value in quotes up to the same
  // quote (an unmatched quote: none) or one up to a blank or ";"; empty when there is none.
  static std::string GetCharsetFromMetaContent(std::string_view content);
  // The charset the <meta> tags of a page's first bytes declare, read as a browser's prescan
  // reads them (comments and other tags skipped; a meta's charset attribute, or its content
  // with http-equiv="Content-Type"), in lower case. Only a name GetEncoding knows counts; UTF-16
  // gives "utf-8" and "x-user-defined" "windows-1252". Empty when none does or the bytes end
  // inside a tag.
  static std::string GetCharsetFromMetaTags(std::string_view head);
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
