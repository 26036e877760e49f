/*
 * Loads the redirect resources from embedded JSON, indexes them by title and alias, and translates
 * resource names and whole rules from two other dialects into the stored syntax. Library() builds
 * everything on first use: AddResources fills the resource map, then AddNameSets derives the three
 * name sets from it and the fixed table. The public checks go through IsCompatible, which differs
 * between dialects only by the TRedirectInfo it is given. ConvertRedirectToAdg uses those checks
 * to pick a converter, and the converters split the options at commas, replace the redirect item
 * and join the rest again.
 */
#include "rules/modifiers/redirects.h"

#include <array>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>

#include "foundation/exceptions.h"
#include "foundation/files/resources.h"
#include "foundation/text/base64.h"

namespace veq {
namespace {

constexpr std::string_view kBase64Marker = ";base64";
constexpr std::string_view kAbpResourcePrefix = "abp-resource:";

// One resource's name in the stored syntax (adg), for uBlock Origin (ubo) and for Adblock Plus
// (abp); any may be empty.
struct TRedirectCompatibility {
  std::string_view adg;
  std::string_view ubo;
  std::string_view abp;
};

// A title may stand in several rows, as google-analytics does, which gives it several names in one
// dialect. A row with an empty adg records a dialect name without a stored title, such as
// chartbeat.js. The array size must follow the number of rows: too small does not compile, too
// large adds blank rows, from which AddNameSets records nothing.
constexpr std::array<TRedirectCompatibility, 58> kCompatibility = {{
    {"1x1-transparent.gif", "1x1.gif", "1x1-transparent-gif"},
    {"2x2-transparent.png", "2x2.png", "2x2-transparent-png"},
    {"3x2-transparent.png", "3x2.png", "3x2-transparent-png"},
    {"32x32-transparent.png", "32x32.png", "32x32-transparent-png"},
    {"amazon-apstag", "amazon_apstag.js", ""},
    {"ati-smarttag", "", ""},
    {"didomi-loader", "", ""},
    {"click2load.html", "click2load.html", ""},
    {"fingerprintjs2", "fingerprint2.js", ""},
    {"fingerprintjs3", "fingerprint3.js", ""},
    {"freewheel-admanager", "", ""},
    {"google-analytics", "google-analytics_analytics.js", ""},
    {"google-analytics-ga", "google-analytics_ga.js", ""},
    {"googlesyndication-adsbygoogle", "googlesyndication_adsbygoogle.js", ""},
    {"googlesyndication-adsbygoogle", "googlesyndication.com/adsbygoogle.js", ""},
    {"google-analytics", "googletagmanager_gtm.js", ""},
    {"googletagservices-gpt", "googletagservices_gpt.js", ""},
    {"google-ima3", "google-ima.js", ""},
    {"google-ima3-dai", "", ""},
    {"gemius", "", ""},
    {"matomo", "", ""},
    {"metrika-yandex-watch", "", ""},
    {"metrika-yandex-tag", "", ""},
    {"naver-wcslog", "", ""},
    {"noeval", "noeval.js", ""},
    {"noopcss", "noop.css", "blank-css"},
    {"noopframe", "noop.html", "blank-html"},
    {"noopjs", "noop.js", "blank-js"},
    {"noopjson", "noop.json", ""},
    {"nooptext", "noop.txt", "blank-text"},
    {"noopmp3-0.1s", "noop-0.1s.mp3", "blank-mp3"},
    {"noopmp4-1s", "noop-1s.mp4", "blank-mp4"},
    {"noopvmap-1.0", "noop-vmap1.0.xml", ""},
    {"noopvast-2.0", "", ""},
    {"noopvast-3.0", "", ""},
    {"noopvast-4.0", "", ""},
    {"prebid", "", ""},
    {"pardot-1.0", "", ""},
    {"prevent-bab", "nobab.js", ""},
    {"prevent-bab2", "nobab2.js", ""},
    {"prevent-fab-3.2.0", "nofab.js", ""},
    {"prevent-fab-3.2.0", "fuckadblock.js-3.2.0", ""},
    {"prevent-popads-net", "popads.js", ""},
    {"scorecardresearch-beacon", "scorecardresearch_beacon.js", ""},
    {"set-popads-dummy", "popads-dummy.js", ""},
    {"empty", "empty", ""},
    {"prebid-ads", "prebid-ads.js", ""},
    {"nowebrtc", "nowebrtc.js", ""},
    {"no-topics", "", ""},
    {"no-protected-audience", "", ""},
    {"", "outbrain-widget.js", ""},
    {"", "noop-0.5s.mp3", ""},
    {"", "hd-main.js", ""},
    {"", "google-analytics_inpage_linkid.js", ""},
    {"", "google-analytics_cx_api.js", ""},
    {"", "chartbeat.js", ""},
    {"", "ampproject_v0.js", ""},
    {"", "amazon_ads.js", ""},
}};

// A dialect's resource name -> the stored titles it stands for, in table order.
using TNameSet = std::map<std::string, std::vector<std::string>, std::less<>>;

// Filled while Library() runs and only read afterwards. std::less<> lets the lookups take a
// string_view without building a std::string.
struct TRedirectLibrary {
  std::map<std::string, IRedirectScriptletPtr, std::less<>> resources;  // by title and alias
  TNameSet validTitles;
  TNameSet uboNames;
  TNameSet abpNames;
};

// Adds the resources of the JSON text in order; stops at the first one that cannot be read.
void AddResources(std::string_view json, TRedirectLibrary& library) {
  // A missing key or a value of the wrong type raises a JSON exception too, so it ends the load
  // just as malformed text does.
  try {
    const nlohmann::json array = nlohmann::json::parse(json);
    for (const nlohmann::json& item : array) {
      auto resource = std::make_shared<TRedirectScriptlet>(
          item.at("title").get<std::string>(), item.at("aliases").get<std::vector<std::string>>(),
          item.at("isBlocking").get<bool>(), item.at("contentType").get<std::string>(),
          item.at("content").get<std::string>());
      // Runs before the resource enters the map, because from there it is handed out as a pointer
      // to const. A failure here ends the whole load, not just this item.
      if (!resource->PrepareContent()) return;
      // The title and all aliases share one object. When a name occurs twice, the later resource
      // takes it over.
      library.resources[resource->GetTitle()] = resource;
      for (const std::string& alias : resource->GetAliases()) library.resources[alias] = resource;
    }
  } catch (const nlohmann::json::exception&) {
    // The library keeps what was read before the fault.
  }
}

// Needs the resources loaded first. A titled row whose resource is not in the library is skipped
// entirely, so its dialect names are unknown as well. A row without a title skips that test and
// maps its name to an empty title.
void AddNameSets(TRedirectLibrary& library) {
  for (const TRedirectCompatibility& row : kCompatibility) {
    if (!row.adg.empty()) {
      if (library.resources.find(row.adg) == library.resources.end()) continue;
      library.validTitles[std::string(row.adg)].emplace_back(row.adg);
    }
    if (!row.ubo.empty()) library.uboNames[std::string(row.ubo)].emplace_back(row.adg);
    if (!row.abp.empty()) library.abpNames[std::string(row.abp)].emplace_back(row.adg);
  }
}

const TRedirectLibrary& Library() {
  // A function-local static is initialised once, even when several threads make the first call, so
  // the references and views taken from it stay valid while the program runs normally.
  static const TRedirectLibrary library = [] {
    TRedirectLibrary built;
    const std::string json = ReadResourceText("redirects");
    // Without the text the resource map stays empty, and AddNameSets then records only the rows
    // that have no title.
    if (!json.empty()) AddResources(json, built);
    AddNameSets(built);
    return built;
  }();
  return library;
}

// The markers of one dialect and the names it may use.
struct TRedirectInfo {
  std::string_view redirectMarker;
  std::string_view redirectRuleMarker;  // may be empty
  // A pointer to member rather than to a set, so the dialect constants can be constexpr and do not
  // trigger the loading of the library.
  TNameSet TRedirectLibrary::*compatibility;
};

constexpr TRedirectInfo kAdgRedirects{
    "redirect=", "redirect-rule=", &TRedirectLibrary::validTitles};
constexpr TRedirectInfo kUboRedirects{"redirect=", "redirect-rule=", &TRedirectLibrary::uboNames};
// The marker includes "abp-resource:", so what follows it in an item is already the bare name.
constexpr TRedirectInfo kAbpRedirects{"rewrite=abp-resource:", "", &TRedirectLibrary::abpNames};

// The views point into text. Empty pieces are kept: "a,,b" gives three items and an empty text
// gives one empty item, so the result is never empty.
std::vector<std::string_view> SplitItems(std::string_view text) {
  std::vector<std::string_view> items;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // Without a further comma, comma - start is still larger than what remains, and substr cuts it
    // to the end of the text.
    items.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

// "-" followed by one or more digits, or one or more digits.
bool IsInteger(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  // Rejects an empty text and a lone "-".
  if (text.empty()) return false;
  for (const char c : text) {
    // The cast is needed because std::isdigit is undefined for negative values, which a plain char
    // may hold for non-ASCII bytes.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A resource name without Adblock Plus's "abp-resource:" and without uBlock Origin's priority
// suffix («noop.js:5»).
std::string_view BareResourceName(std::string_view name) {
  // Returns at once, so a numeric suffix after an "abp-resource:" name is kept.
  if (name.starts_with(kAbpResourcePrefix)) return name.substr(kAbpResourcePrefix.size());
  const std::size_t colon = name.rfind(':');
  // For "noop.js:5" the last colon is at 7 and "5" is an integer, which leaves "noop.js";
  // "noop.js:high" comes back whole.
  if (colon != std::string_view::npos && IsInteger(name.substr(colon + 1))) {
    return name.substr(0, colon);
  }
  return name;
}

// The resource named after the marker in an item.
std::string_view ResourceNameOfItem(std::string_view item, std::string_view marker) {
  // The item must contain the marker, since the result of find is used unchecked; the callers pass
  // an item that FindMarkerItem returned.
  return BareResourceName(item.substr(item.find(marker) + marker.size()));
}

// The item that holds the marker first; none when no item does.
const std::string_view* FindMarkerItem(const std::vector<std::string_view>& items,
                                       std::string_view marker) {
  // The pointer refers to an element of the caller's vector, which must stay alive and unchanged
  // while it is used. ConvertUboRule also relies on its address.
  for (const std::string_view& item : items) {
    if (item.find(marker) != std::string_view::npos) return &item;
  }
  return nullptr;
}

std::string_view OptionsOf(std::string_view rule) {
  // The options start after the first "$". A rule without one yields an empty text, in which no
  // marker is found.
  const std::size_t dollar = rule.find('$');
  return dollar == std::string_view::npos ? std::string_view() : rule.substr(dollar + 1);
}

bool IsCompatible(std::string_view rule, const TRedirectInfo& info) {
  if (rule.empty() || rule.starts_with('!')) return false;
  std::string_view marker;
  // The longer marker is tried first and wins when a rule holds both. The two cannot be confused,
  // because "redirect-rule=" does not contain "redirect=".
  if (!info.redirectRuleMarker.empty() &&
      rule.find(info.redirectRuleMarker) != std::string_view::npos) {
    marker = info.redirectRuleMarker;
  } else if (rule.find(info.redirectMarker) != std::string_view::npos) {
    marker = info.redirectMarker;
  } else {
    return false;
  }
  const std::vector<std::string_view> items = SplitItems(OptionsOf(rule));
  // The search above covered the whole rule, pattern included; here the marker has to be in an
  // option, so a pattern that merely contains "redirect=" does not count.
  const std::string_view* item = FindMarkerItem(items, marker);
  if (item == nullptr) return false;
  const std::string_view name = ResourceNameOfItem(*item, marker);
  const TNameSet& names = Library().*info.compatibility;
  return !name.empty() && names.find(name) != names.end();
}

// The first stored title a dialect's name stands for; empty when it stands for none.
std::string_view FirstTitle(const TNameSet& names, std::string_view name) {
  // The returned view points into the library's own strings. An empty result can mean an unknown
  // name or a name recorded without a title.
  const auto it = names.find(name);
  return it == names.end() || it->second.empty() ? std::string_view() : it->second.front();
}

std::string JoinRule(std::string_view pattern, const std::vector<std::string>& items) {
  std::string rule(pattern);
  rule.push_back('$');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) rule.push_back(',');
    rule += items[i];
  }
  return rule;
}

// Traced for "/ad.js$xhr,redirect=noop.js:5": the items are "xhr" and "redirect=noop.js:5", the
// bare name is "noop.js", its title "noopjs", and the result is
// "/ad.js$xmlhttprequest,redirect=noopjs". The order of the options is kept and the priority is
// dropped.
std::string ConvertUboRule(std::string_view rule) {
  const std::size_t dollar = rule.find('$');
  const std::vector<std::string_view> items = SplitItems(OptionsOf(rule));
  std::string_view marker = kUboRedirects.redirectRuleMarker;
  const std::string_view* markerItem = FindMarkerItem(items, marker);
  if (markerItem == nullptr) {
    marker = kUboRedirects.redirectMarker;
    markerItem = FindMarkerItem(items, marker);
  }
  if (markerItem == nullptr) {
    throw VeqRulesException("No redirect resource modifier found in rule");
  }
  std::vector<std::string> converted;
  for (const std::string_view& item : items) {
    // Compares addresses, not text, so only the first marker item is renamed; the loop must
    // therefore iterate by reference. Other items get an empty name and are copied, with "xhr"
    // spelled out.
    const std::string_view name = &item == markerItem ? ResourceNameOfItem(item, marker) : "";
    if (!name.empty()) {
      converted.push_back(std::string(marker) + std::string(FirstTitle(Library().uboNames, name)));
    } else if (item == "xhr") {
      converted.emplace_back("xmlhttprequest");
    } else {
      converted.emplace_back(item);
    }
  }
  return JoinRule(rule.substr(0, dollar), converted);
}

// Turns "/ad.js$rewrite=abp-resource:blank-js" into "/ad.js$redirect=noopjs". Unlike
// ConvertUboRule, it rewrites every item that holds the marker.
std::string ConvertAbpRule(std::string_view rule) {
  const std::size_t dollar = rule.find('$');
  const std::string_view marker = kAbpRedirects.redirectMarker;
  std::vector<std::string> converted;
  for (const std::string_view& item : SplitItems(OptionsOf(rule))) {
    const std::size_t at = item.find(marker);
    if (at == std::string_view::npos) {
      converted.emplace_back(item);
    } else {
      converted.push_back(
          std::string(kAdgRedirects.redirectMarker) +
          std::string(FirstTitle(Library().abpNames, item.substr(at + marker.size()))));
    }
  }
  return JoinRule(rule.substr(0, dollar), converted);
}

}  // namespace

TRedirectScriptlet::TRedirectScriptlet(std::string title, std::vector<std::string> aliases,
                                       bool isBlocking, std::string contentType,
                                       std::string content)
    : title_(std::move(title)),
      aliases_(std::move(aliases)),
      isBlocking_(isBlocking),
      contentType_(std::move(contentType)),
      content_(std::move(content)) {}

// To be called once per resource: a second call would find no marker in the content type and clear
// the decoded bytes.
bool TRedirectScriptlet::PrepareContent() {
  if (contentType_.find(kBase64Marker) == std::string::npos) {
    // Still a success, so the resource stays in the library under its names, with empty content.
    content_.clear();
    return true;
  }
  std::optional<std::string> bytes = DecodeBase64(content_);
  // Returns before either field changes, so a failed decode leaves the resource as it was stored.
  if (!bytes) return false;
  content_ = std::move(*bytes);
  for (std::size_t at; (at = contentType_.find(kBase64Marker)) != std::string::npos;) {
    contentType_.erase(at, kBase64Marker.size());
  }
  return true;
}

IRedirectScriptletPtr TRedirectUtils::GetRedirectRule(std::string_view redirectTitle) {
  const auto& resources = Library().resources;
  const auto it = resources.find(redirectTitle);
  return it == resources.end() ? nullptr : it->second;
}

bool TRedirectUtils::IsRedirectResourceCompatibleWithAdg(std::string_view redirectTitle) {
  if (redirectTitle.empty()) return false;
  const TRedirectLibrary& library = Library();
  // Aliases and titles outside the table count here, while IsValidAdgRedirectRule accepts only the
  // titles in validTitles.
  return library.validTitles.find(redirectTitle) != library.validTitles.end() ||
         library.resources.find(redirectTitle) != library.resources.end();
}

bool TRedirectUtils::IsValidAdgRedirectRule(std::string_view rule) {
  return IsCompatible(rule, kAdgRedirects);
}

bool TRedirectUtils::IsUboRedirectCompatibleWithAdg(std::string_view rule) {
  return IsCompatible(rule, kUboRedirects);
}

bool TRedirectUtils::IsAbpRedirectCompatibleWithAdg(std::string_view rule) {
  return IsCompatible(rule, kAbpRedirects);
}

// uBlock Origin rules and stored-syntax rules use the same markers, so only the resource name
// tells them apart. uBlock Origin's names are tried first; "noopjs" is not among them, so such a
// rule falls through to the last check and is returned as written.
std::string TRedirectUtils::ConvertRedirectToAdg(std::string_view rule) {
  if (IsUboRedirectCompatibleWithAdg(rule)) return ConvertUboRule(rule);
  if (IsAbpRedirectCompatibleWithAdg(rule)) return ConvertAbpRule(rule);
  if (IsValidAdgRedirectRule(rule)) return std::string(rule);
  return {};
}

std::string TRedirectUtils::StoredResourceTitle(std::string_view name) {
  // For "32x32.png:100" this leaves "32x32.png", which the uBlock Origin names map to
  // "32x32-transparent.png".
  name = BareResourceName(name);
  const TRedirectLibrary& library = Library();
  for (const TNameSet* names : {&library.uboNames, &library.abpNames}) {
    // The first set that knows the name decides, even when the title it gives is empty.
    if (names->find(name) != names->end()) return std::string(FirstTitle(*names, name));
  }
  if (library.validTitles.find(name) != library.validTitles.end()) return std::string(name);
  return {};
}

}  // namespace veq
