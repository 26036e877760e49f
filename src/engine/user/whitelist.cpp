/*
 * Keeps the entries as typed in the base list and beside them a set of their normal forms for
 * quick lookups. Add, Delete, SetItems and Load let the base do its work and then rebuild the set,
 * so ContainsSite answers from the latest entries. The set has its own shared lock: lookups run
 * side by side and wait only while a new set is moved in. ItemToRules separately turns an entry
 * into an exception rule.
 */
#include "engine/user/whitelist.h"

#include "foundation/files/paths.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

// The metacharacters of the expression syntax and the literal's "/"; "." stays a wildcard.
constexpr std::string_view kEscaped = "\\^$|?*+()[]{}/";

}  // namespace

std::string NormalizeAllowlistSite(std::string_view site) {
  std::string normal = AsciiLowerCase(site);
  if (normal.starts_with("www.")) normal.erase(0, 4);
  return normal;
}

TWhitelist::TWhitelist(ILogPtr log) : TStringListBase(std::move(log)) {
  SetFilterId(kWhitelistFilterId);
  SetFilePath(Paths().WhitelistFile);
}

void TWhitelist::Add(const std::string& site) {
  TStringListBase::Add(site);
  RebuildSites();
}

void TWhitelist::Delete(int index) {
  TStringListBase::Delete(index);
  RebuildSites();
}

bool TWhitelist::SetItems(const std::vector<std::string>& sites) {
  const bool done = TStringListBase::SetItems(sites);
  RebuildSites();
  return done;
}

void TWhitelist::Load() {
  TStringListBase::Load();
  RebuildSites();
}

bool TWhitelist::ContainsSite(std::string_view domain) const {
  if (!GetEnabled()) return false;
  const std::string normal = NormalizeAllowlistSite(domain);
  std::shared_lock lock(sitesLock_);
  return sites_.contains(normal);
}

void TWhitelist::RebuildSites() {
  std::unordered_set<std::string> sites;
  for (const std::string& item : GetItems()) sites.insert(NormalizeAllowlistSite(item));
  std::unique_lock lock(sitesLock_);
  sites_ = std::move(sites);
}

std::vector<std::string> TWhitelist::ItemToRules(const std::string& site) const {
  std::string_view host = site;
  if (host.starts_with("www.")) host.remove_prefix(4);
  std::string rule = "@@///(www\\.)?";
  for (const char c : InvariantLowerCase(host)) {
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative and catch them
    // here. A tab (0x09) is written as \x09.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // A line break would end the rule line and start another.
      static constexpr char kHex[] = "0123456789abcdef";
      rule += "\\x";
      rule.push_back(kHex[(c >> 4) & 0xF]);
      rule.push_back(kHex[c & 0xF]);
      continue;
    }
    // "a+b.org" becomes "a\+b.org", so the plus is matched literally.
    if (kEscaped.find(c) != std::string_view::npos) rule.push_back('\\');
    rule.push_back(c);
  }
  rule += "/$document,important";
  return {rule};
}

}  // namespace veq
