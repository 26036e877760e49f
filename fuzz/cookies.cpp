// Cookies of sites: Set-Cookie and Cookie headers through `$cookie` rules, and the dates of
// Expires attributes. A date read and written reads back to the same time; the rules keep each
// cookie's name and value as the site wrote them, add no control byte, and a second pass of the
// same rules changes nothing but the order of attributes. Input: one more `$cookie` rule, NUL,
// the header block.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/text/string_utils.h"
#include "fuzz/fuzz_input.h"
#include "http/advanced/cookie_date.h"
#include "http/advanced/cookie_rules.h"
#include "http/headers/http_headers.h"
#include "http/utils/text_split.h"
#include "rules/network_rule.h"

namespace {

using namespace veq;
using fuzz::Require;

constexpr TCookieTime kNow{std::chrono::seconds{1700000000}};

TNetworkRules Rules(std::string_view extra) {
  TNetworkRules rules;
  int index = 0;
  for (const char* text :
       {"||site.example^$cookie=/^_ga|^__utm/", "$cookie=id;maxAge=3600",
        "$cookie=sid;sameSite=lax", "$cookie=pref;maxAge=60;sameSite=strict", "@@$cookie=keep"}) {
    rules.push_back(std::make_shared<TNetworkRule>(text, 1, index++));
  }
  try {
    rules.push_back(std::make_shared<TNetworkRule>(extra, 2, 0));
  } catch (const VeqRulesException&) {
  }
  return rules;
}

bool HasControlByteBeyond(std::string_view text, std::string_view allowed) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && allowed.find(c) == std::string_view::npos) return true;
  }
  return false;
}

// "name=value" as the site wrote it, trimmed.
std::string_view NameAndValue(std::string_view cookie) {
  return TStringUtils::Trim(cookie.substr(0, cookie.find(';')));
}

// The cookie headers, each Set-Cookie with its attributes in order of their text: the cookie
// rules move a SameSite attribute they set to the end.
std::vector<std::string> Normalized(const THTTPHeaders& headers) {
  std::vector<std::string> cookies;
  if (const IHeaderValuesPtr values = headers.GetHeaderValues("cookie")) {
    cookies = values->GetHeaderValues();
  }
  if (const IHeaderValuesPtr values = headers.GetHeaderValues("set-cookie")) {
    for (const std::string& value : values->GetHeaderValues()) {
      std::vector<std::string> pieces;
      for (std::string_view piece : SplitAt(value, ';')) {
        pieces.emplace_back(TStringUtils::Trim(piece));
      }
      std::sort(pieces.begin() + 1, pieces.end());
      std::string text;
      for (const std::string& piece : pieces) text += piece + ";";
      cookies.push_back(text);
    }
  }
  return cookies;
}

void CheckDate(std::string_view text) {
  const auto time = ParseCookieDate(text);
  if (!time) return;
  const std::string written = FormatCookieDate(*time);
  Require(ParseCookieDate(written) == time, "a written date reads back to the same time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::SplitInput(data, size, 2);
  const std::string_view block = input[1];
  CheckDate(block);
  const TNetworkRules rules = Rules(input[0]);
  const auto clock = [] { return kNow; };

  for (const bool isRequest : {true, false}) {
    THTTPHeaders headers;
    headers.LoadHeaders(block);
    const std::string loaded = headers.ToStringEx();
    std::vector<std::string> before;
    if (const IHeaderValuesPtr cookies = headers.GetHeaderValues("set-cookie")) {
      before = cookies->GetHeaderValues();
    }
    for (const std::string& cookie : before) {
      for (std::size_t at = cookie.find(';'); at != std::string::npos;
           at = cookie.find(';', at + 1)) {
        const std::string_view attribute = std::string_view(cookie).substr(at + 1);
        const std::size_t equals = attribute.find('=');
        if (equals != std::string_view::npos) CheckDate(attribute.substr(equals + 1));
      }
    }
    const bool changed = ApplyCookieRules(rules, isRequest, headers, clock);
    const std::string written = headers.ToStringEx();
    THTTPHeaders again;
    again.LoadHeaders(written);
    Require(changed || written == loaded, "an unchanged list writes as it was");
    Require(!HasControlByteBeyond(written, std::string(block) + "\r\n"),
            "the rules add no control byte");
    if (!isRequest) {
      if (const IHeaderValuesPtr cookies = headers.GetHeaderValues("set-cookie")) {
        Require(cookies->GetHeaderValues().size() <= before.size(), "no cookie is added");
        for (const std::string& cookie : cookies->GetHeaderValues()) {
          bool found = false;
          for (const std::string& original : before) {
            found = found || NameAndValue(original) == NameAndValue(cookie);
          }
          Require(found, "a cookie keeps its name and value");
        }
      }
    }
    ApplyCookieRules(rules, isRequest, again, clock);
    THTTPHeaders first;
    first.LoadHeaders(written);
    THTTPHeaders second;
    second.LoadHeaders(again.ToStringEx());
    Require(Normalized(second) == Normalized(first),
            "a second pass of the same rules changes nothing but the order of attributes");
  }
  return 0;
}
