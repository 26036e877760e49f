#pragma once
// JSON string literals for text that goes into a page script. Besides the usual escapes
// (quotation mark, backslash, control characters) it escapes "<", so that no "</script>" or
// "<!--" can end or alter the script element around it, and U+2028 and U+2029, which end a line
// in older JavaScript string literals. Filter-list text reaches page scripts through here and
// through the content script's own escaping of its style texts (http/html/filter_injection.cpp).

#include <string>
#include <string_view>

namespace veq {

// Appends the text as a quoted JSON string. Bytes that are not valid UTF-8 pass unchanged.
void AppendScriptJsonString(std::string& out, std::string_view text);

}  // namespace veq
