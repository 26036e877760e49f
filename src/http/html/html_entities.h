#pragma once
// HTML character references in attribute values that the page filter reads and writes back.

#include <string>
#include <string_view>

namespace veq {

// Numeric references and &amp; &lt; &gt; &quot; &apos; &nbsp; decoded; any other "&" stays.
std::string HtmlDecode(std::string_view text);
// "&", "<", ">" and '"' as references.
std::string HtmlEncode(std::string_view text);

}  // namespace veq
