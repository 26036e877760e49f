// The modifier table of network rules: what each "$" modifier sets while a rule is parsed, and
// what it is checked against once the rule is complete.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <type_traits>

#include "foundation/exceptions.h"
#include "rules/modifiers/advanced_modifier.h"
#include "rules/modifiers/app_modifier.h"
#include "rules/modifiers/cookie_modifier.h"
#include "rules/modifiers/domain_modifier.h"
#include "rules/modifiers/header_modifier.h"
#include "rules/modifiers/header_policy_modifiers.h"
#include "rules/modifiers/hls_modifier.h"
#include "rules/modifiers/json_prune_modifier.h"
#include "rules/modifiers/list_items.h"
#include "rules/modifiers/redirect_modifier.h"
#include "rules/modifiers/remove_header_modifier.h"
#include "rules/modifiers/removeparam_modifier.h"
#include "rules/modifiers/replace_modifier.h"
#include "rules/modifiers/stealth_modifier.h"
#include "rules/modifiers/url_transform_modifier.h"
#include "rules/modifiers/xml_prune_modifier.h"
#include "rules/network_rule.h"
#include "rules/syntax_types.h"
#include "rules/url/request_type.h"

namespace veq {
namespace {

using enum TNetworkRuleOption;

// The policy lists sources but not 'unsafe-inline', so a browser that enforces it refuses inline
// scripts while still loading scripts from the listed schemes.
constexpr std::string_view kInlineScriptCsp =
    "script-src 'self' 'unsafe-eval' http: https: data: blob: mediastream: filesystem:";
constexpr std::string_view kInlineFontCsp =
    "font-src 'self' 'unsafe-eval' http: https: data: blob: mediastream: filesystem:";

// An empty name does not count as underscores, so ParseOption goes on to look it up and reports it
// as unknown.
bool IsUnderscores(std::string_view name) {
  return !name.empty() && name.find_first_not_of('_') == std::string_view::npos;
}

// The page feature switches also limit the rule to pages and frames.
constexpr std::uint16_t kPageTypes =
    RequestTypeBit(TRequestType::Document) | RequestTypeBit(TRequestType::SubDocument);
// Every type from Document to Other.
constexpr std::uint16_t kAllTypes =
    (RequestTypeBit(TRequestType::Other) << 1) - RequestTypeBit(TRequestType::Document);

// The advanced modifier of a value; modifiers that treat blocking and allowlist rules alike do
// not take the flag.
template <typename TAdvanced>
IAdvancedModifierPtr MakeAdvanced(std::string_view value, bool isAllowlist) {
  // The choice is made at compile time from the constructors TAdvanced offers. Both branches keep
  // one signature, so each instance can be stored in the table as a TMake pointer.
  if constexpr (std::is_constructible_v<TAdvanced, std::string_view, bool>) {
    return std::make_shared<const TAdvanced>(value, isAllowlist);
  } else {
    return std::make_shared<const TAdvanced>(value);
  }
}

// The flag is a template argument because a TMake pointer can carry no extra data. $redirect and
// $redirect-rule share their bit and kind and differ only in this flag.
template <bool IsRedirectRule>
IAdvancedModifierPtr MakeRedirect(std::string_view value, bool isAllowlist) {
  return std::make_shared<const TRedirectModifier>(value, isAllowlist, IsRedirectRule);
}

// $empty and $mp4: a redirect to a fixed resource, whatever the value.
template <const std::string_view& Resource>
IAdvancedModifierPtr MakeFixedRedirect(std::string_view, bool isAllowlist) {
  // The value written in the rule is ignored. Resource is a reference template argument, so it
  // must name an object with static storage, as the two constants below do.
  return std::make_shared<const TRedirectModifier>(Resource, isAllowlist, false);
}
constexpr std::string_view kNoopText = "nooptext";
constexpr std::string_view kNoopMp4 = "noopmp4-1s";

// Modifier names hash to 2^kNameSlotBits slots by their length and first and last characters,
// which tell the known names nearly apart.
constexpr int kNameSlotBits = 7;
// Tied to SameBytes, whose three word loads cover at most 24 bytes. A higher limit would leave
// bytes in the middle of a long name uncompared.
constexpr std::size_t kMaxNameSize = 24;
// The name must not be empty, since its first and last characters are read. For "css" the key is
// 0x736303: length 3, 'c' as 0x63 and 's' as 0x73. The multiplication wraps at 32 bits and the top
// 7 bits are kept, which gives a slot from 0 to 127.
constexpr std::size_t NameSlot(std::string_view name) {
  const std::uint32_t key = static_cast<std::uint32_t>(name.size()) |
                            std::uint32_t{static_cast<unsigned char>(name.front())} << 8 |
                            std::uint32_t{static_cast<unsigned char>(name.back())} << 16;
  return key * 0x9E3779B1u >> (32 - kNameSlotBits);
}

template <typename TWord>
TWord LoadWord(const char* at) {
  TWord word;
  // Copying the bytes allows a load from any address, where a cast pointer would need alignment.
  // The words are only tested for equality, so byte order does not matter.
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Two byte strings of the same size, 1 to kMaxNameSize, compared in overlapping word loads: a
// name lookup costs less than a call to memcmp.
bool SameBytes(const char* a, const char* b, std::size_t size) {
  // The first and last loads overlap for sizes below 16. For the 11 bytes of "removeparam" they
  // cover bytes 0 to 7 and 3 to 10. From 17 bytes on a gap opens between them, which the load at
  // offset 8 closes.
  if (size >= 8) {
    return LoadWord<std::uint64_t>(a) == LoadWord<std::uint64_t>(b) &&
           LoadWord<std::uint64_t>(a + size - 8) == LoadWord<std::uint64_t>(b + size - 8) &&
           (size <= 16 || LoadWord<std::uint64_t>(a + 8) == LoadWord<std::uint64_t>(b + 8));
  }
  if (size >= 4) {
    return LoadWord<std::uint32_t>(a) == LoadWord<std::uint32_t>(b) &&
           LoadWord<std::uint32_t>(a + size - 4) == LoadWord<std::uint32_t>(b + size - 4);
  }
  // For sizes 1 to 3 these positions cover every byte: 0, 1 and 2 for size 3, then 0, 1 and 1 for
  // size 2, and 0 three times for size 1.
  return a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1];
}

}  // namespace

// What ParseOption does with one modifier and what CheckCompatibility checks for it. Nested in
// TNetworkRule so that the hooks reach its fields.
struct TNetworkRule::TModifier {
  using TMake = IAdvancedModifierPtr (*)(std::string_view value, bool isAllowlist);
  // What a modifier sets beyond its bit, its types and its advanced modifier.
  using TApply = void (*)(TNetworkRule& rule, std::string_view value, bool negated);
  // False: "$<name> rules are not compatible with some other modifiers".
  using TCompatible = bool (*)(const TNetworkRule& rule);
  // Any other error of the finished rule.
  using TValidate = void (*)(const TNetworkRule& rule);

  // When CheckCompatibility checks a modifier. The checks run in this order, and rows of the
  // same value in table order.
  enum class TCheckWhen : std::uint8_t {
    // The row's Compatible and Validate hooks are not called, and its bit is left out of
    // CheckedOptions.
    Never,
    Enabled,      // its bit is enabled
    Advanced,     // it made the rule's advanced modifier; no later check runs
    EnabledLast,  // its bit is enabled; no later check runs
  };

  std::string_view Name;
  std::string_view Alias = {};          // another name, if any
  TNetworkRuleOption Option = optNone;  // enabled, or disabled when negated
  // The kind passed to SetAdvanced along with the result of Make. A row that builds its modifier
  // in Apply passes the kind there itself, and the two must agree, because the Advanced check
  // compares the rule's kind with this field.
  TAdvancedKind Kind = TAdvancedKind::None;
  // ParseOption throws for a negated modifier whose row leaves this false, so the hooks of such a
  // row always get negated as false.
  bool Negatable = false;
  bool AllowlistOnly = false;  // refused on blocking rules, negated or not
  bool Inverted = false;       // the bit is disabled, and enabled when negated
  // Added to the mask with a bitwise or, so several type modifiers on one rule widen the set.
  std::uint16_t Types = 0;     // permitted request types, restricted when negated
  // Builds the advanced modifier from the value. Null for rows without one and for rows whose
  // Apply builds it.
  TMake Make = nullptr;
  // Called last by ParseOption, when the row's bit, types and Make result are already in the rule.
  TApply Apply = nullptr;
  std::string_view Unsupported = {};  // the message that refuses the modifier
  TCheckWhen CheckWhen = TCheckWhen::Never;
  // Called before Validate. A null hook means there is nothing to test.
  TCompatible Compatible = nullptr;
  TValidate Validate = nullptr;

  // The row of a name or alias; null for an unknown name.
  static const TModifier* Find(std::string_view name);
  // The rows CheckCompatibility visits, in the order it visits them.
  static std::span<const TModifier* const> Checked();
  // Their bits. A modifier made the rule's advanced modifier only if its bit is enabled, so a rule
  // with none of them has nothing to check.
  static TNetworkRuleOptions CheckedOptions();

  struct TTable;
};

// The rows, and the checks they share.
struct TNetworkRule::TModifier::TTable {
  // A captureless function with the set as a template argument, so that it fits the TCompatible
  // pointer. The rule passes if it enables no bit outside Allowed.
  template <const TNetworkRuleOptions& Allowed>
  static bool Within(const TNetworkRule& rule) {
    return rule.enabled_.IsWithin(Allowed);
  }

  // A removal of response headers only; a request header or a missing name cannot be tested
  // together with $header.
  static bool IsResponseRemoval(const TNetworkRule& rule) {
    // The rule must have an advanced modifier, as the pointer is not tested here. $removeheader
    // has one whenever its check runs, and $header tests for it first. A value such as
    // "request:user-agent" gives false.
    const std::string& value = rule.advancedModifier_->GetValue();
    return !value.empty() && value.find("request:") == std::string::npos;
  }

  static constexpr TModifier kRows[] = {
      // Party and case.
      {.Name = "third-party", .Alias = "3p", .Option = optThirdParty, .Negatable = true},
      {.Name = "first-party",
       .Alias = "1p",
       .Option = optThirdParty,
       .Negatable = true,
       .Inverted = true},
      {.Name = "strict-third-party",
       .Alias = "strict3p",
       .Apply = [](TNetworkRule& rule, std::string_view, bool) { rule.strictThirdParty_ = true; }},
      {.Name = "strict-first-party",
       .Alias = "strict1p",
       .Apply = [](TNetworkRule& rule, std::string_view, bool) { rule.strictFirstParty_ = true; }},
      {.Name = "match-case", .Option = optMatchCase, .Negatable = true},

      // Request types.
      {.Name = "script", .Negatable = true, .Types = RequestTypeBit(TRequestType::Script)},
      {.Name = "stylesheet",
       .Alias = "css",
       .Negatable = true,
       .Types = RequestTypeBit(TRequestType::Stylesheet)},
      {.Name = "subdocument",
       .Alias = "frame",
       .Negatable = true,
       .Types = RequestTypeBit(TRequestType::SubDocument)},
      {.Name = "object", .Negatable = true, .Types = RequestTypeBit(TRequestType::Object)},
      {.Name = "image", .Negatable = true, .Types = RequestTypeBit(TRequestType::Image)},
      {.Name = "xmlhttprequest",
       .Alias = "xhr",
       .Negatable = true,
       .Types = RequestTypeBit(TRequestType::XmlHttpRequest)},
      {.Name = "media", .Negatable = true, .Types = RequestTypeBit(TRequestType::Media)},
      {.Name = "font", .Negatable = true, .Types = RequestTypeBit(TRequestType::Font)},
      {.Name = "websocket", .Negatable = true, .Types = RequestTypeBit(TRequestType::WebSocket)},
      {.Name = "other", .Negatable = true, .Types = RequestTypeBit(TRequestType::Other)},
      {.Name = "ping", .Negatable = true, .Types = RequestTypeBit(TRequestType::Ping)},
      {.Name = "document",
       .Alias = "doc",
       .Negatable = true,
       .Types = RequestTypeBit(TRequestType::Document),
       .Apply =
           [](TNetworkRule& rule, std::string_view, bool negated) {
             // On an allowlist rule $document also switches on these four page features. A
             // blocking rule, or a negated $document, changes only the type masks.
             if (negated || !rule.isAllowlist_) return;
             for (const TNetworkRuleOption option :
                  {optElemhide, optJsinject, optUrlblock, optContent}) {
               rule.SetOption(option, true);
             }
           }},
      {.Name = "popup", .Option = optPopup, .Types = RequestTypeBit(TRequestType::Document)},
      {.Name = "all",
       .Option = optPopup,
       .Types = kAllTypes,
       .Apply =
           [](TNetworkRule& rule, std::string_view, bool) {
             // Refused here and not through AllowlistOnly, which guards the opposite case: $all is
             // for blocking rules only.
             if (rule.isAllowlist_) {
               throw VeqRulesException("Rule with $all modifier can not be an allowlist rule");
             }
             // Kept so that the check of $removeparam can tell a popup bit set by $all from one
             // set by $popup.
             rule.allTypes_ = true;
           }},

      // Page feature switches of allowlist rules.
      {.Name = "elemhide",
       .Alias = "ehide",
       .Option = optElemhide,
       .AllowlistOnly = true,
       .Types = kPageTypes},
      {.Name = "generichide",
       .Alias = "ghide",
       .Option = optGenerichide,
       .AllowlistOnly = true,
       .Types = kPageTypes},
      {.Name = "specifichide",
       .Alias = "shide",
       .Option = optSpecifichide,
       .AllowlistOnly = true,
       .Types = kPageTypes},
      {.Name = "genericblock",
       .Option = optGenericblock,
       .AllowlistOnly = true,
       .Types = kPageTypes},
      {.Name = "jsinject", .Option = optJsinject, .AllowlistOnly = true, .Types = kPageTypes},
      {.Name = "urlblock", .Option = optUrlblock, .AllowlistOnly = true, .Types = kPageTypes},
      {.Name = "content", .Option = optContent, .AllowlistOnly = true, .Types = kPageTypes},
      {.Name = "extension", .Option = optExtension, .Negatable = true, .AllowlistOnly = true},
      {.Name = "stealth",
       .Option = optStealth,
       .AllowlistOnly = true,
       .Apply =
           [](TNetworkRule& rule, std::string_view value, bool) {
             // Stored in a field of its own, so $stealth does not replace the rule's advanced
             // modifier.
             rule.stealthModifier_ = std::make_shared<const TStealthModifier>(value);
           }},

      // Conditions with a value.
      {.Name = "domain",
       .Alias = "from",
       .Apply =
           [](TNetworkRule& rule, std::string_view value, bool) {
             // Entries are split at '|'. Both lists are assigned and not extended, so a second
             // $domain in the same rule replaces the first.
             TDomainModifier domains(value, '|');
             rule.permittedDomains_ = domains.GetPermittedDomains();
             rule.restrictedDomains_ = domains.GetRestrictedDomains();
           }},
      {.Name = "denyallow",
       .Apply = [](TNetworkRule& rule, std::string_view value, bool) { rule.SetDenyAllow(value); }},
      {.Name = "method",
       .Option = optMethod,
       .Apply = [](TNetworkRule& rule, std::string_view value,
                   bool) { rule.methodModifier_ = ParseMethodModifier(value); }},
      {.Name = "app",
       .Apply = [](TNetworkRule& rule, std::string_view value,
                   bool) { rule.appModifier_ = std::make_shared<const TAppModifier>(value); }},

      // Advanced modifiers; a later one replaces an earlier one.
      {.Name = "hls",
       .Option = optHls,
       .Kind = TAdvancedKind::Hls,
       .Make = &MakeAdvanced<THlsModifier>,
       .CheckWhen = TCheckWhen::Enabled,
       .Compatible =
           [](const TNetworkRule& rule) {
             // The rule may name no types or exactly XmlHttpRequest. Any other permitted type, or
             // any restricted one, makes it incompatible.
             const bool typesOk =
                 rule.restrictedTypes_ == 0 &&
                 (rule.permittedTypes_ == 0 ||
                  rule.permittedTypes_ == RequestTypeBit(TRequestType::XmlHttpRequest));
             return rule.enabled_.IsWithin(network_rule_options::HlsAllowed) && typesOk &&
                    rule.denyAllow_.empty() && !rule.methodModifier_ && !rule.toModifier_;
           },
       .Validate =
           [](const TNetworkRule& rule) {
             // The check runs on the enabled bit, and a later modifier may have taken the place of
             // the $hls one. The kind is therefore compared first, and the value is read only if
             // it belongs to $hls. Allowlist rules may leave the value empty.
             if (!rule.isAllowlist_ && (rule.advancedKind_ != TAdvancedKind::Hls ||
                                        rule.advancedModifier_->GetValue().empty())) {
               throw VeqRulesException("Invalid $hls rule, value must not be empty");
             }
           }},
      {.Name = "removeparam",
       .Alias = "queryprune",
       .Option = optRemoveparam,
       .Kind = TAdvancedKind::Removeparam,
       .Make = &MakeAdvanced<TRemoveParamModifier>,
       .CheckWhen = TCheckWhen::Advanced,
       .Compatible =
           [](const TNetworkRule& rule) {
             // The popup bit $all sets does not count.
             return (rule.allTypes_ ? rule.enabled_.Without({optPopup}) : rule.enabled_)
                 .IsWithin(network_rule_options::RemoveparamAllowed);
           }},
      {.Name = "removeheader",
       .Option = optRemoveheader,
       .Kind = TAdvancedKind::Removeheader,
       .Make = &MakeAdvanced<TRemoveHeaderModifier>,
       .CheckWhen = TCheckWhen::Advanced,
       .Compatible = &Within<network_rule_options::RemoveheaderAllowed>,
       .Validate =
           [](const TNetworkRule& rule) {
             // The same pair is tested again in the $header row. Both are needed: when
             // $removeheader is the advanced modifier, the checks end with this row and never
             // reach $header.
             if (rule.headerModifier_ && rule.enabled_.Has(optHeader) && !IsResponseRemoval(rule)) {
               throw VeqRulesException(
                   "Request headers removal of $removeheaders is not compatible with $header "
                   "rules.");
             }
           }},
      {.Name = "permissions",
       .Option = optPermissions,
       .Kind = TAdvancedKind::Permissions,
       .Make = &MakeAdvanced<TPermissionsModifier>,
       .CheckWhen = TCheckWhen::Advanced,
       .Compatible = &Within<network_rule_options::PermissionsAllowed>},
      {.Name = "referrerpolicy",
       .Option = optReferrerpolicy,
       .Kind = TAdvancedKind::Referrerpolicy,
       .Make = &MakeAdvanced<TReferrerPolicyModifier>,
       .CheckWhen = TCheckWhen::Advanced,
       .Compatible = &Within<network_rule_options::ReferrerpolicyAllowed>},
      {.Name = "urltransform",
       .Option = optUrltransform,
       .Kind = TAdvancedKind::Urltransform,
       .Apply =
           [](TNetworkRule& rule, std::string_view value, bool) {
             // Built here and not by Make, because IsWholeUrl is asked of the concrete type before
             // the pointer is handed over as a general advanced modifier.
             auto modifier =
                 std::make_shared<const TUrlTransformModifier>(value, rule.isAllowlist_);
             // Must be read before the move below, which leaves modifier null. Match uses the flag
             // to limit such rules to GET requests.
             const bool wholeUrl = modifier->IsWholeUrl();
             rule.SetAdvanced(TAdvancedKind::Urltransform, std::move(modifier));
             rule.urltransformWholeUrl_ = wholeUrl;
           },
       .CheckWhen = TCheckWhen::Advanced,
       .Compatible = &Within<network_rule_options::UrltransformAllowed>},
      {.Name = "replace",
       .Option = optReplace,
       .Kind = TAdvancedKind::Replace,
       .Make = &MakeAdvanced<TReplaceModifier>,
       .CheckWhen = TCheckWhen::Advanced,
       .Validate =
           [](const TNetworkRule& rule) {
             // An allowlist rule may have an empty value; a blocking rule without one is refused.
             // The pointer needs no test, since this row is visited only when $replace made the
             // advanced modifier.
             if (!rule.isAllowlist_ && rule.advancedModifier_->GetValue().empty()) {
               throw VeqRulesException("Invalid $replace rule, replace value must not be empty");
             }
           }},
      {.Name = "cookie",
       .Option = optCookie,
       .Kind = TAdvancedKind::Cookie,
       .Make = &MakeAdvanced<TCookieModifier>},
      {.Name = "redirect",
       .Option = optRedirect,
       .Kind = TAdvancedKind::Redirect,
       .Make = &MakeRedirect<false>},
      {.Name = "redirect-rule",
       .Option = optRedirect,
       .Kind = TAdvancedKind::Redirect,
       .Make = &MakeRedirect<true>},
      {.Name = "empty",
       .Option = optRedirect,
       .Kind = TAdvancedKind::Redirect,
       .Make = &MakeFixedRedirect<kNoopText>},
      {.Name = "mp4",
       .Option = optRedirect,
       .Kind = TAdvancedKind::Redirect,
       .Types = RequestTypeBit(TRequestType::Media),
       .Make = &MakeFixedRedirect<kNoopMp4>},
      {.Name = "jsonprune",
       .Option = optJsonprune,
       .Kind = TAdvancedKind::Jsonprune,
       .Make = &MakeAdvanced<TJsonPruneModifier>},
      {.Name = "xmlprune",
       .Option = optXmlprune,
       .Kind = TAdvancedKind::Xmlprune,
       .Make = &MakeAdvanced<TXmlPruneModifier>},
      {.Name = "csp",
       .Option = optCsp,
       .Kind = TAdvancedKind::Csp,
       .Apply = [](TNetworkRule& rule, std::string_view value,
                   bool) { rule.SetCsp(value, false); }},
      {.Name = "inline-script",
       .Option = optCsp,
       .Kind = TAdvancedKind::Csp,
       .Apply = [](TNetworkRule& rule, std::string_view,
                   bool) { rule.SetCsp(kInlineScriptCsp, true); }},
      {.Name = "inline-font",
       .Option = optCsp,
       .Kind = TAdvancedKind::Csp,
       .Apply = [](TNetworkRule& rule, std::string_view,
                   bool) { rule.SetCsp(kInlineFontCsp, true); }},

      // Plain switches; $network is checked after $hls.
      {.Name = "important", .Option = optImportant},
      {.Name = "badfilter", .Option = optBadfilter},
      {.Name = "network",
       .Option = optNetwork,
       .CheckWhen = TCheckWhen::Enabled,
       .Compatible =
           [](const TNetworkRule& rule) {
             // A $network rule can carry no request types, domains, $denyallow, $method or $to.
             // Those without a bit in enabled_ have to be tested through their fields.
             return rule.enabled_.IsWithin(network_rule_options::NetworkAllowed) &&
                    rule.permittedTypes_ == 0 && rule.restrictedTypes_ == 0 &&
                    rule.permittedDomains_.empty() && rule.restrictedDomains_.empty() &&
                    rule.denyAllow_.empty() && !rule.methodModifier_ && !rule.toModifier_;
           }},

      // Checked last: $header, else $to.
      {.Name = "header",
       .Option = optHeader,
       .Apply = [](TNetworkRule& rule, std::string_view value,
                   bool) { rule.headerModifier_ = std::make_shared<const THeaderModifier>(value); },
       .CheckWhen = TCheckWhen::EnabledLast,
       .Compatible = &Within<network_rule_options::HeaderAllowed>,
       .Validate =
           [](const TNetworkRule& rule) {
             // Reached only if no Advanced row ended the checks before it. The pointer is tested
             // first because IsResponseRemoval reads through it.
             if (rule.advancedModifier_ && rule.enabled_.Has(optRemoveheader) &&
                 !IsResponseRemoval(rule)) {
               throw VeqRulesException(
                   "$header rules are only compatible with response headers removal of "
                   "$removeheader.");
             }
           }},
      {.Name = "to",
       .Option = optTo,
       .Apply = [](TNetworkRule& rule, std::string_view value,
                   bool) { rule.toModifier_ = ParseToModifier(value); },
       .CheckWhen = TCheckWhen::EnabledLast,
       .Validate =
           [](const TNetworkRule& rule) {
             // $denyallow has no option bit, so the conflict can only be seen from its list. This
             // row comes after $header in the table, and a rule with $header ends its checks
             // there.
             if (!rule.denyAllow_.empty()) {
               throw VeqRulesException("modifier $to is not compatible with $denyallow modifier");
             }
           }},

      // Known and refused.
      {.Name = "client", .Unsupported = "$client modifier currently not supported"},
      {.Name = "dnsrewrite", .Unsupported = "Extension doesn't support $dnsrewrite modifier"},
      {.Name = "dnstype", .Unsupported = "Extension doesn't support $dnstype modifier"},
      {.Name = "ctag", .Unsupported = "Extension doesn't support $ctag modifier"},
  };
};

// Looks a name up in a hash table that is built at compile time, so nothing has to be set up at
// run time. The search starts at the name's slot and steps forward, wrapping at the end, until the
// name or a free slot is met. Names are matched exactly, including case.
const TNetworkRule::TModifier* TNetworkRule::TModifier::Find(std::string_view name) {
  struct TSlot {
    // Empty in a free slot, which is what ends both the insertion and the lookup loops.
    std::string_view Name;
    const TModifier* Row = nullptr;
  };
  // Every name and alias by NameSlot, the next free slot on a collision.
  static constexpr auto kSlots = [] {
    std::array<TSlot, std::size_t{1} << kNameSlotBits> slots{};
    for (const TModifier& row : TTable::kRows) {
      for (const std::string_view alias : {row.Name, row.Alias}) {
        // Most rows have no alias, and NameSlot must not be given an empty name.
        if (alias.empty()) continue;
        std::size_t slot = NameSlot(alias);
        while (!slots[slot].Name.empty()) slot = (slot + 1) % slots.size();
        // The pointer stays valid because kRows has static storage.
        slots[slot] = {alias, &row};
      }
    }
    return slots;
  }();
  // At least one slot must stay free, or the lookup of an unknown name would never end. If rows
  // are added until this fails, kNameSlotBits has to grow.
  static_assert(std::ranges::count(kSlots, std::string_view(), &TSlot::Name) > 0,
                "the name slots are full");
  static_assert(
      std::ranges::all_of(kSlots,
                          [](const TSlot& slot) {
                            // A name used twice would always resolve to the row inserted first and
                            // hide the other. The count covers aliases too, so an alias must not
                            // repeat another row's name.
                            return slot.Name.empty() ||
                                   (slot.Name.size() <= kMaxNameSize &&
                                    std::ranges::count(kSlots, slot.Name, &TSlot::Name) == 1);
                          }),
      "a modifier name is too long or in the table twice");
  // Turning long names away here keeps SameBytes within its range, and the empty test protects
  // NameSlot.
  if (name.empty() || name.size() > kMaxNameSize) return nullptr;
  for (std::size_t slot = NameSlot(name); !kSlots[slot].Name.empty();
       slot = (slot + 1) % kSlots.size()) {
    // The sizes are compared first because SameBytes takes one size for both strings and would
    // read past the end of a shorter one.
    if (kSlots[slot].Name.size() == name.size() &&
        SameBytes(kSlots[slot].Name.data(), name.data(), name.size())) {
      return kSlots[slot].Row;
    }
  }
  return nullptr;
}

// Goes through the table once for each kind of check, so the result is ordered by kind first and
// by table row second: $hls and $network, then the Advanced rows from $removeparam to $replace,
// then $header and $to. Moving a row within the table can change which error a rule reports.
std::span<const TNetworkRule::TModifier* const> TNetworkRule::TModifier::Checked() {
  static constexpr auto kChecked = [] {
    constexpr auto checked = [](const TModifier& row) {
      return row.CheckWhen != TCheckWhen::Never;
    };
    // The array is sized by the same condition that selects the rows, so the three passes fill it
    // exactly. A new value of TCheckWhen must also be added to the loop below, or its rows would
    // leave null pointers at the end.
    std::array<const TModifier*, std::ranges::count_if(TTable::kRows, checked)> rows{};
    std::size_t n = 0;
    for (const TCheckWhen when :
         {TCheckWhen::Enabled, TCheckWhen::Advanced, TCheckWhen::EnabledLast}) {
      for (const TModifier& row : TTable::kRows) {
        if (row.CheckWhen == when) rows[n++] = &row;
      }
    }
    return rows;
  }();
  // The span points into a static array, so it may be kept for as long as the program runs.
  return kChecked;
}

TNetworkRuleOptions TNetworkRule::TModifier::CheckedOptions() {
  static constexpr TNetworkRuleOptions kOptions = [] {
    TNetworkRuleOptions options;
    for (const TModifier& row : TTable::kRows) {
      // Taken from the table, so a row that gains a check is covered without a second list to
      // maintain.
      if (row.CheckWhen != TCheckWhen::Never) options.Add(row.Option);
    }
    return options;
  }();
  return kOptions;
}

// Applies one parsed modifier to the rule. All refusals that depend on the row alone come before
// the first change; SetOption and the hooks run after that and may still throw.
void TNetworkRule::ParseOption(const TSyntaxParsedModifier& modifier) {
  const bool negated = modifier.Exception;
  // A name made only of underscores is accepted and has no effect, even when negated.
  if (IsUnderscores(modifier.Name)) return;
  const TModifier* row = TModifier::Find(modifier.Name);
  // An unknown name that is negated is reported as not negatable, since this test comes before the
  // one for unknown names.
  if (negated && (row == nullptr || !row->Negatable)) {
    throw VeqRulesException("Invalid modifier: '" + modifier.Name + "' cannot be negated");
  }
  if (row == nullptr) throw VeqRulesException("Unknown modifier");
  if (!row->Unsupported.empty()) throw VeqRulesException(std::string(row->Unsupported));
  if (row->AllowlistOnly && !isAllowlist_) {
    throw VeqRulesException("Modifier cannot be used in blacklist rule");
  }
  // True when exactly none or both of the two flags are set. $third-party gives false == false and
  // enables the bit, and ~third-party disables it. $first-party gives false == true and disables
  // it, and ~first-party enables it.
  if (row->Option != optNone) SetOption(row->Option, negated == row->Inverted);
  (negated ? restrictedTypes_ : permittedTypes_) |= row->Types;
  // Runs before Apply, so an Apply hook finds the advanced modifier of its row already in place.
  if (row->Make != nullptr) SetAdvanced(row->Kind, row->Make(modifier.Value, isAllowlist_));
  if (row->Apply != nullptr) row->Apply(*this, modifier.Value, negated);
}

// Checks the whole list before storing it, so a refused value leaves denyAllow_ as it was.
void TNetworkRule::SetDenyAllow(std::string_view value) {
  const TDomainModifier domains(value, '|');
  if (!domains.GetRestrictedDomains().empty()) {
    throw VeqRulesException("Invalid modifier: $denyallow domains cannot be negated");
  }
  for (const std::string& entry : domains.GetPermittedDomains()) {
    if (IsWildcardOrRegexDomain(entry)) {
      throw VeqRulesException(
          "Invalid modifier: $denyallow does not support wildcards and regex domains");
    }
  }
  denyAllow_ = domains.GetPermittedDomains();
}

// Collects the policy text of $csp, $inline-script and $inline-font. With append, $inline-script
// followed by $inline-font gives both directives joined by "; ". Without it the text starts anew,
// so a $csp written after $inline-script drops the earlier directive, while one written before it
// is kept.
void TNetworkRule::SetCsp(std::string_view text, bool append) {
  if (append && !cspText_.empty()) {
    cspText_ += "; ";
    cspText_ += text;
  } else {
    cspText_ = text;
  }
  // The modifier is const once made, so each call builds a new one from the full text and puts it
  // in place of the last.
  SetAdvanced(TAdvancedKind::Csp, std::make_shared<const TCspModifier>(cspText_, isAllowlist_));
}

// Meant for a rule whose modifiers have all been parsed, since the hooks read fields that a later
// modifier may still set. It changes nothing and reports the first conflict by throwing.
void TNetworkRule::CheckCompatibility() const {
  using enum TModifier::TCheckWhen;
  if (!enabled_.HasAny(TModifier::CheckedOptions())) return;
  for (const TModifier* row : TModifier::Checked()) {
    // Advanced rows are chosen by the kind that ended up in the rule, not by their bit: if
    // $replace came after $removeparam, both bits may be enabled but only the $replace row is
    // checked.
    if (row->CheckWhen == Advanced ? advancedKind_ != row->Kind : !enabled_.Has(row->Option)) {
      continue;
    }
    if (row->Compatible != nullptr && !row->Compatible(*this)) {
      // The message uses the row's main name, so a rule written with $queryprune is reported as
      // $removeparam.
      throw VeqRulesException("$" + std::string(row->Name) +
                              " rules are not compatible with some other modifiers");
    }
    if (row->Validate != nullptr) row->Validate(*this);
    // Only Enabled rows let the loop go on. A rule with $hls and $header passes through the $hls
    // row, matches no Advanced row, and ends at the $header row before $to is looked at.
    if (row->CheckWhen != Enabled) return;
  }
}

}  // namespace veq
