#pragma once
// The charset a Content-Type header value names, read as a browser reads it: the value is split
// at the commas outside quoted strings, each part parsed as a MIME type (a type/subtype of token
// characters, then parameters whose values may be quoted strings with "\" escapes; of two
// parameters of one name the first counts), parts that do not parse and "*/*" left out, and the
// last MIME type decides. A part of the same type/subtype as the one before it that names no
// charset keeps the charset that one named, so "text/html;charset=gbk, text/html" is GBK.

#include <string>
#include <string_view>

namespace veq {

// The charset label of the value, its outer blanks stripped as an encoding label is read; empty
// when the value names none or holds no valid MIME type.
std::string ContentTypeCharset(std::string_view headerValue);

}  // namespace veq
