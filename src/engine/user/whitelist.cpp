#include "engine/user/whitelist.h"

#include "foundation/files/paths.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

// The metacharacters of the expression syntax and the literal's "/"; "." stays a wildcard.
constexpr std::string_view kEscaped = "\\^$|?*+()[]{}/";

}  // namespace

TWhitelist::TWhitelist(ILogPtr log) : TStringListBase(std::move(log)) {
  SetFilterId(kWhitelistFilterId);
  SetFilePath(Paths().WhitelistFile);
}

std::vector<std::string> TWhitelist::ItemToRules(const std::string& site) const {
  std::string_view host = site;
  if (host.starts_with("www.")) host.remove_prefix(4);
  std::string rule = "@@///(www\\.)?";
  for (const char c : InvariantLowerCase(host)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // A line break would end the rule line and start another.
      static constexpr char kHex[] = "0123456789abcdef";
      rule += "\\x";
      rule.push_back(kHex[(c >> 4) & 0xF]);
      rule.push_back(kHex[c & 0xF]);
      continue;
    }
    if (kEscaped.find(c) != std::string_view::npos) rule.push_back('\\');
    rule.push_back(c);
  }
  rule += "/$document,important";
  return {rule};
}

}  // namespace veq
