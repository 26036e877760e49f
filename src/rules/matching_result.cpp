/*
 * Sorts the rules that matched a request once, in the constructor, and answers later questions
 * from what was stored there. $badfilter rules act first; a surviving rule then goes into one
 * modifier bucket, competes to be the basic rule, or counts for cosmetic options only. Getters
 * over a bucket let its allowlist rules replace the blocking rules they cancel, so an allowlist
 * rule in an answer marks a cancellation. GetBasicResult weighs the basic, cosmetic, page and
 * redirect rules, and the cookie and body filtering getters ask it in turn, so a change there
 * reaches them too.
 */
#include "rules/matching_result.h"

#include <algorithm>
#include <utility>

#include "rules/modifiers/cookie_modifier.h"
#include "rules/modifiers/header_modifier.h"
#include "rules/modifiers/redirect_modifier.h"
#include "rules/modifiers/stealth_modifier.h"
#include "rules/url/request_type.h"

namespace veq {
namespace {

using enum TNetworkRuleOption;

// Strict: false for equal priorities. The selection loops below rely on this to keep the earlier
// rule on a tie.
bool Outranks(const INetworkRulePtr& a, const INetworkRulePtr& b) {
  return a->IsHigherPriorityThan(*b);
}

// Request types are a bit mask indexed by the enum value: a type with value 3 tests bit 1 << 3 =
// 8.
bool Permits(const INetworkRule& rule, TRequestType type) {
  return (rule.GetPermittedRequestTypes() & (1u << static_cast<int>(type))) != 0;
}

bool Has(const INetworkRulePtr& rule, TNetworkRuleOption option) {
  return rule->IsOptionEnabled(option);
}

// Accepts null, which gives false, so callers can pass the page's rule or the decision without a
// test.
bool IsBodyFilteringAllowlist(const INetworkRulePtr& rule) {
  return rule && rule->IsAllowlist() &&
         (Has(rule, optUrlblock) || Has(rule, optContent) || rule->IsDocumentAllowlist());
}

// A missing value and an empty one differ: only a value that is present and empty makes an
// allowlist rule global.
bool HasEmptyValue(const INetworkRule& rule) {
  const std::optional<std::string_view> value = rule.GetAdvancedValue();
  return value && value->empty();
}

// Compares pointers, not rule text, so two separate rule objects with the same text count as
// different.
bool Contains(std::span<const INetworkRulePtr> rules, const INetworkRulePtr& rule) {
  return std::find(rules.begin(), rules.end(), rule) != rules.end();
}

// The first rule whose priority no other rule exceeds; none for no rules.
INetworkRulePtr GetHighestPriorityRule(std::span<const INetworkRulePtr> rules) {
  INetworkRulePtr best;
  for (const INetworkRulePtr& rule : rules) {
    // With priorities 1, 5, 5 the second rule replaces the first and the third does not replace
    // the second.
    if (!best || Outranks(rule, best)) best = rule;
  }
  return best;
}

// Compares optionals: two missing values are equal, while a missing and an empty value are not.
bool EqualValues(const INetworkRule& blocking, const INetworkRule& allowlist) {
  return blocking.GetAdvancedValue() == allowlist.GetAdvancedValue();
}

// Stricter than the test in ApplyAllowlistRules, which lets an allowlist rule of equal priority
// through: here it must be higher. A global allowlist rule is chosen without this test, so an
// equal priority is enough for it.
bool RemoveParamCancels(const INetworkRule& blocking, const INetworkRule& allowlist) {
  return allowlist.IsHigherPriorityThan(blocking) && EqualValues(blocking, allowlist);
}

// Equal values cancel at once, which also covers a pair of identical expressions. Otherwise the
// allowlist modifier is matched against the cookie name of the blocking one. The casts give null
// for a modifier of another kind, and then nothing is cancelled.
bool CookieCancels(const INetworkRule& blocking, const INetworkRule& allowlist) {
  if (EqualValues(blocking, allowlist)) return true;
  const auto* allow = dynamic_cast<const ICookieModifier*>(allowlist.GetAdvancedModifier().get());
  const auto* block = dynamic_cast<const ICookieModifier*>(blocking.GetAdvancedModifier().get());
  return allow != nullptr && block != nullptr && allow->MatchesCookie(block->GetCookieName());
}

bool HeaderCancels(const INetworkRule& blocking, const INetworkRule& allowlist) {
  const IHeaderModifierPtr& allow = allowlist.GetHeaderModifier();
  const IHeaderModifierPtr& block = blocking.GetHeaderModifier();
  return allow && block && allow->SameAs(block.get());
}

// Each blocking rule of the bucket, or the allowlist rule that cancels it: a global allowlist
// rule (one whose modifier has no value) it does not outrank, else the first allowlist rule it
// does not outrank that passes the cancel test. Each rule appears once.
template <typename CancelTest>
TNetworkRules ApplyAllowlistRules(std::span<const INetworkRulePtr> bucket, CancelTest cancels) {
  TNetworkRules allowlist;
  TNetworkRules blocking;
  for (const INetworkRulePtr& rule : bucket) {
    (rule->IsAllowlist() ? allowlist : blocking).push_back(rule);
  }
  // Without blocking rules the answer is empty, even if allowlist rules matched; without allowlist
  // rules nothing can be cancelled.
  if (blocking.empty() || allowlist.empty()) return blocking;
  INetworkRulePtr global;
  for (const INetworkRulePtr& rule : allowlist) {
    if (HasEmptyValue(*rule)) {
      global = rule;
      break;
    }
  }
  TNetworkRules answer;
  for (const INetworkRulePtr& rule : blocking) {
    INetworkRulePtr chosen = rule;
    // A global rule that is outranked does not end the search. With a blocking rule of priority 5,
    // a global one of 3 and a specific one of 5 that passes the test, the specific one is chosen.
    if (global && !Outranks(rule, global)) {
      chosen = global;
    } else {
      for (const INetworkRulePtr& allow : allowlist) {
        if (!Outranks(rule, allow) && cancels(*rule, *allow)) {
          chosen = allow;
          break;
        }
      }
    }
    // One allowlist rule can cancel several blocking rules: three rules cancelled by the same
    // global rule leave one entry.
    if (!Contains(answer, chosen)) answer.push_back(std::move(chosen));
  }
  return answer;
}

// A small dictionary from a modifier value to the rule that stands for it, in insertion order.
using TValueRules = std::vector<std::pair<std::string_view, INetworkRulePtr>>;

// The returned pointer leads into the vector, so it is valid only until the next insertion.
INetworkRulePtr* FindValue(TValueRules& rules, std::string_view value) {
  for (auto& [key, rule] : rules) {
    if (key == value) return &rule;
  }
  return nullptr;
}

// Stores for R's value the best of R, the rule stored there and the allowlist rule A.
void KeepBestForValue(const INetworkRulePtr& rule, const INetworkRulePtr& allowlist,
                      TValueRules& rules) {
  // The key is a view of this rule's value, while the entry may come to hold another rule. The
  // rules must therefore outlive the dictionary; the bucket they come from keeps them alive.
  const std::string_view value = rule->GetAdvancedValue().value_or(std::string_view());
  INetworkRulePtr* stored = FindValue(rules, value);
  INetworkRulePtr candidate = rule;
  if (stored && !Outranks(rule, *stored)) candidate = *stored;
  // The allowlist rule must be strictly higher than the better of the other two: against a stored
  // rule of 2 and a new one of 5, an allowlist rule of 5 does not win.
  if (allowlist && Outranks(allowlist, candidate)) candidate = allowlist;
  if (stored) {
    *stored = std::move(candidate);
  } else {
    rules.emplace_back(value, std::move(candidate));
  }
}

void SortByText(TNetworkRules& rules) {
  std::stable_sort(rules.begin(), rules.end(),
                   [](const INetworkRulePtr& a, const INetworkRulePtr& b) {
                     // Rules with the same text keep their match order, because the sort is
                     // stable.
                     return a->GetText() < b->GetText();
                   });
}

}  // namespace

TNetworkRules RemoveBadfilteredRules(TNetworkRules rules) {
  // Collected in a pass of their own, since a $badfilter rule may stand after the rule it cancels.
  TNetworkRules badfilters;
  for (const INetworkRulePtr& rule : rules) {
    if (Has(rule, optBadfilter)) badfilters.push_back(rule);
  }
  if (badfilters.empty()) return rules;
  TNetworkRules kept;
  for (INetworkRulePtr& rule : rules) {
    // Dropped even when it cancels nothing, so no $badfilter rule can become the basic rule or
    // enter a bucket.
    if (Has(rule, optBadfilter)) continue;
    const bool cancelled = std::any_of(
        badfilters.begin(), badfilters.end(),
        [&](const INetworkRulePtr& badfilter) { return badfilter->IsBadfilterOf(*rule); });
    if (!cancelled) kept.push_back(std::move(rule));
  }
  return kept;
}

// Works in two passes over the surviving rules: the first picks the cosmetic and basic rules and
// counts the bucket sizes, the second moves the bucketed rules to their places. The page's rule is
// not part of the list, so $badfilter rules do not touch it here.
TMatchingResult::TMatchingResult(TNetworkRules rules, INetworkRulePtr documentRule)
    : documentRule_(std::move(documentRule)) {
  const bool documentUrlblock = documentRule_ && Has(documentRule_, optUrlblock);
  const bool basicAllowed = !documentUrlblock;
  // Looked at only when the page's rule has no urlblock option, which already covers generic and
  // specific rules alike.
  const bool genericAllowed =
      !(documentRule_ && !documentUrlblock && Has(documentRule_, optGenericblock));
  TNetworkRules kept = RemoveBadfilteredRules(std::move(rules));
  // A cosmetic allowlist rule that names none of these counts for the cosmetic options only.
  const auto onlyCosmetic = [](const INetworkRulePtr& rule) {
    return rule->IsCosmeticAllowlist() && !Has(rule, optUrlblock) && !Has(rule, optGenericblock) &&
           !Has(rule, optContent);
  };
  // The chosen rules are taken out of `kept` at the end instead of copied at every change.
  const INetworkRulePtr* cosmetic = nullptr;
  // Points into `kept`, as the cosmetic pointer does, so `kept` must not grow or shrink until both
  // have been read.
  INetworkRulePtr* basic = nullptr;
  for (INetworkRulePtr& rule : kept) {
    // Tested before the bucket and basic steps, because the same rule may count in those as well.
    if (rule->IsCosmeticAllowlist() && (!cosmetic || Outranks(rule, *cosmetic))) cosmetic = &rule;
    if (onlyCosmetic(rule)) continue;
    if (const int bucket = BucketOf(*rule); bucket < kBucketCount) {
      // Counted one slot ahead, so that the running sum below turns the counts into start
      // positions.
      ++bucketStart_[bucket + 1];
      continue;
    }
    // The page's rule removes only blocking rules of strictly lower priority, and only from the
    // contest for the basic rule: bucketed rules have left the loop by now.
    if (!rule->IsAllowlist() && documentRule_ && Outranks(documentRule_, rule) &&
        (!basicAllowed || (!genericAllowed && rule->IsGeneric()))) {
      continue;
    }
    if (!basic || Outranks(rule, *basic)) basic = &rule;
  }
  // Copied: the cosmetic rule may also be the basic rule or a bucketed one.
  if (cosmetic) cosmeticAllowlistRule_ = *cosmetic;
  // With two cookie rules and one replace rule the counts 0, 2, 1, 0, ... become 0, 2, 3, 3, ...:
  // cookies fill 0 to 2, replace fills 2 to 3, and the later buckets are empty.
  for (int bucket = 0; bucket < kBucketCount; ++bucket) {
    bucketStart_[bucket + 1] += bucketStart_[bucket];
  }
  if (bucketStart_[kBucketCount] != 0) {
    bucketed_.resize(bucketStart_[kBucketCount]);
    // A copy serves as the write positions, since bucketStart_ must keep the bounds for Bucket.
    std::array<std::uint32_t, kBucketCount + 1> next = bucketStart_;
    for (INetworkRulePtr& rule : kept) {
      // The same tests as in the counting pass; if the two differed, rules would be written into a
      // neighbouring bucket or past the end.
      if (onlyCosmetic(rule)) continue;
      if (const int bucket = BucketOf(*rule); bucket < kBucketCount) {
        bucketed_[next[bucket]++] = std::move(rule);
      }
    }
  }
  // Last, since the bucket loop reads every rule; the basic rule is never bucketed.
  if (basic) basicRule_ = std::move(*basic);
}

// The position in kBucketOptions is the TBucket value, so both lists must keep the same order, and
// a new option belongs in kAnyBucket too. A rule with both $redirect and $header goes to bucket 8,
// $redirect, and is not seen in bucket 13.
int TMatchingResult::BucketOf(const INetworkRule& rule) {
  static constexpr std::array<TNetworkRuleOption, kBucketCount> kBucketOptions = {
      optCookie,       optReplace,     optJsonprune,      optXmlprune, optHls,
      optUrltransform, optRemoveparam, optRemoveheader,   optRedirect, optCsp,
      optStealth,      optPermissions, optReferrerpolicy, optHeader};
  static constexpr TNetworkRuleOptions kAnyBucket = {
      optCookie,       optReplace,     optJsonprune,      optXmlprune, optHls,
      optUrltransform, optRemoveparam, optRemoveheader,   optRedirect, optCsp,
      optStealth,      optPermissions, optReferrerpolicy, optHeader};
  const TNetworkRuleOptions enabled = rule.GetEnabledOptions();
  if (!enabled.HasAny(kAnyBucket)) return kBucketCount;
  for (int bucket = 0; bucket < kBucketCount; ++bucket) {
    if (enabled.Has(kBucketOptions[bucket])) return bucket;
  }
  return kBucketCount;
}

// A view into bucketed_, valid as long as this result lives. An empty bucket has equal bounds and
// gives an empty span.
std::span<const INetworkRulePtr> TMatchingResult::Bucket(TBucket bucket) const {
  return std::span(bucketed_).subspan(bucketStart_[bucket],
                                      bucketStart_[bucket + 1] - bucketStart_[bucket]);
}

// Plain redirects come before those whose modifier says IsRedirectRule, whatever the priorities.
// The second kind blocks nothing by itself: it applies only when the basic rule is a blocking one.
INetworkRulePtr TMatchingResult::GetRedirectRule() const {
  const std::span<const INetworkRulePtr> redirects = Bucket(bRedirect);
  if (redirects.empty()) return nullptr;
  TNetworkRules plain;
  TNetworkRules ruleOnly;
  for (INetworkRulePtr& rule : ApplyAllowlistRules(redirects, EqualValues)) {
    // An allowlist rule here stands for a cancelled redirect, so there is nothing to apply.
    if (rule->IsAllowlist()) continue;
    const auto* modifier =
        dynamic_cast<const TRedirectModifier*>(rule->GetAdvancedModifier().get());
    (modifier && modifier->IsRedirectRule() ? ruleOnly : plain).push_back(std::move(rule));
  }
  if (!plain.empty()) return GetHighestPriorityRule(plain);
  if (!ruleOnly.empty() && basicRule_ && !basicRule_->IsAllowlist()) {
    return GetHighestPriorityRule(ruleOnly);
  }
  return nullptr;
}

INetworkRulePtr TMatchingResult::GetBasicResult() const {
  INetworkRulePtr basic = basicRule_;
  const INetworkRulePtr& cosmetic = cosmeticAllowlistRule_;
  // A cosmetic allowlist rule that outranks the basic rule becomes the decision, except over a
  // blocking rule that covers documents. This returns before the $replace and redirect steps.
  if (cosmetic && (!basic || Outranks(cosmetic, basic))) {
    return basic && !basic->IsAllowlist() && Permits(*basic, TRequestType::Document) ? basic
                                                                                     : cosmetic;
  }
  // The page's rule only fills a gap; it does not displace a basic rule of the request itself.
  if (!basic && documentRule_ && documentRule_->IsUrlBlockAllowlist()) basic = documentRule_;
  if (!Bucket(bReplace).empty()) {
    // A request with $replace rules is never blocked or redirected.
    const bool keeps =
        basic && basic->IsAllowlist() && (Has(basic, optReplace) || Has(basic, optContent));
    return keeps ? basic : nullptr;
  }
  INetworkRulePtr redirect = GetRedirectRule();
  // On equal priority the redirect wins; the basic rule must be strictly higher to prevent it.
  if (redirect && (!basic || !Outranks(basic, redirect))) return redirect;
  return basic;
}

// Reads the stored basic rule directly, without the cosmetic, $replace and redirect steps of
// GetBasicResult.
INetworkRulePtr TMatchingResult::GetDocumentBlockingResult() const {
  if (basicRule_ && !basicRule_->IsUrlBlockAllowlist() &&
      Permits(*basicRule_, TRequestType::Document)) {
    return basicRule_;
  }
  return nullptr;
}

// Takes the first fitting rule in match order; priorities are not compared.
INetworkRulePtr TMatchingResult::GetStealthRule(std::string_view name) const {
  for (const INetworkRulePtr& rule : Bucket(bStealth)) {
    const IStealthModifierPtr& modifier = rule->GetStealthModifier();
    if (!modifier) continue;
    if (name.empty() ? !modifier->HasOptions() : modifier->NamesOption(name)) return rule;
  }
  return nullptr;
}

TCosmeticOptions TMatchingResult::GetCosmeticOption() const {
  // A cosmetic allowlist rule goes before the basic rule without a comparison, while the page's
  // rule must outrank the one chosen.
  INetworkRulePtr rule = cosmeticAllowlistRule_ ? cosmeticAllowlistRule_ : basicRule_;
  if (documentRule_ && (!rule || Outranks(documentRule_, rule))) rule = documentRule_;
  // A blocking rule, or none, leaves all cosmetic filtering on.
  if (!rule || !rule->IsAllowlist()) return kAllCosmeticOptions;
  using enum TCosmeticOption;
  TCosmeticOptions options = kAllCosmeticOptions;
  const auto clear = [&options](TCosmeticOption option) {
    options &= static_cast<TCosmeticOptions>(~CosmeticOptionBit(option));
  };
  // Options only clear bits, so they add up in any order: elemhide has the effect of generichide
  // and specifichide together.
  if (Has(rule, optElemhide)) {
    clear(coGenericCss);
    clear(coSpecificCss);
  }
  if (Has(rule, optGenerichide)) clear(coGenericCss);
  if (Has(rule, optSpecifichide)) clear(coSpecificCss);
  if (Has(rule, optJsinject)) clear(coJs);
  if (Has(rule, optContent)) clear(coHtml);
  return options;
}

// Depends on the bucket alone: the decision of GetBasicResult is not consulted.
TNetworkRules TMatchingResult::GetReplaceRules() const {
  return ApplyAllowlistRules(Bucket(bReplace), EqualValues);
}

TNetworkRules TMatchingResult::GetBodyFilteringRules(TBucket bucket) const {
  // The empty bucket is tested first, which spares the work of GetBasicResult for requests without
  // such rules.
  if (Bucket(bucket).empty() || IsBodyFilteringAllowlist(documentRule_) ||
      IsBodyFilteringAllowlist(GetBasicResult())) {
    return {};
  }
  return ApplyAllowlistRules(Bucket(bucket), EqualValues);
}

TNetworkRules TMatchingResult::GetJSONPruneRules() const {
  TNetworkRules rules = GetBodyFilteringRules(bJsonPrune);
  // Makes the order independent of the order in which the rules matched.
  SortByText(rules);
  return rules;
}

TNetworkRules TMatchingResult::GetXmlPruneRules() const {
  TNetworkRules rules = GetBodyFilteringRules(bXmlPrune);
  SortByText(rules);
  return rules;
}

TNetworkRules TMatchingResult::GetHlsRules() const { return GetBodyFilteringRules(bHls); }

bool TMatchingResult::HasHlsBlockingRules() const {
  const TNetworkRules rules = GetHlsRules();
  // Entries that are allowlist rules mean cancelled, so a list of only those gives false.
  return std::any_of(rules.begin(), rules.end(),
                     [](const INetworkRulePtr& rule) { return !rule->IsAllowlist(); });
}

TNetworkRules TMatchingResult::GetCspRules() const {
  const std::span<const INetworkRulePtr> bucket = Bucket(bCsp);
  if (bucket.empty()) return {};
  TNetworkRules blocking;
  TValueRules allowlist;
  for (const INetworkRulePtr& rule : bucket) {
    if (!rule->IsAllowlist()) {
      blocking.push_back(rule);
    } else if (HasEmptyValue(*rule)) {
      // Cancels every policy, whatever the priorities.
      return {rule};
    } else {
      // Keeps one allowlist rule for each policy text, the highest; the blocking rules are
      // compared with that one only.
      KeepBestForValue(rule, nullptr, allowlist);
    }
  }
  TValueRules answer;
  for (const INetworkRulePtr& rule : blocking) {
    // A blocking rule with an empty value has no policy to add.
    if (HasEmptyValue(*rule)) continue;
    const INetworkRulePtr* allow =
        FindValue(allowlist, rule->GetAdvancedValue().value_or(std::string_view()));
    // For one policy with blocking rules of 1 and 3 and an allowlist rule of 2, the first step
    // stores the allowlist rule and the second replaces it with the rule of 3, so the policy
    // applies.
    KeepBestForValue(rule, allow ? *allow : nullptr, answer);
  }
  TNetworkRules rules;
  rules.reserve(answer.size());
  for (auto& entry : answer) rules.push_back(std::move(entry.second));
  return rules;
}

// Rules that permit subdocument requests and those that do not are cancelled separately, except by
// a global allowlist rule without subdocuments, which cancels everything.
TNetworkRules TMatchingResult::GetPermissionsRules() const {
  const std::span<const INetworkRulePtr> bucket = Bucket(bPermissions);
  if (bucket.empty()) return {};
  TNetworkRules blocking;
  TNetworkRules allowlist;
  INetworkRulePtr frameGlobal;
  INetworkRulePtr global;
  for (const INetworkRulePtr& rule : bucket) {
    if (!rule->IsAllowlist()) {
      blocking.push_back(rule);
    } else if (!HasEmptyValue(*rule)) {
      allowlist.push_back(rule);
    } else if (Permits(*rule, TRequestType::SubDocument)) {
      if (!frameGlobal) frameGlobal = rule;
    } else if (!global) {
      global = rule;
    }
  }
  // Wins without a priority test, over rules for frames too, and is returned even when no blocking
  // rule matched.
  if (global) return {global};
  TNetworkRules answer;
  const auto add = [&answer](const INetworkRulePtr& rule) {
    if (!Contains(answer, rule)) answer.push_back(rule);
  };
  for (const INetworkRulePtr& rule : blocking) {
    const bool frames = Permits(*rule, TRequestType::SubDocument);
    // The global rule for frames likewise ignores priorities, but leaves the other rules to the
    // search below.
    if (frames && frameGlobal) {
      add(frameGlobal);
      continue;
    }
    const auto cancel =
        std::find_if(allowlist.begin(), allowlist.end(), [&](const INetworkRulePtr& allow) {
          // A cancelling rule needs the same value, a priority not below the blocking rule's, and
          // the same answer on subdocuments.
          return !Outranks(rule, allow) && EqualValues(*rule, *allow) &&
                 Permits(*allow, TRequestType::SubDocument) == frames;
        });
    add(cancel != allowlist.end() ? *cancel : rule);
  }
  return answer;
}

INetworkRulePtr TMatchingResult::GetReferrerPolicyRule() const {
  if (Bucket(bReferrerPolicy).empty()) return nullptr;
  // Returns the first rule left standing in match order, not the one with the highest priority.
  for (const INetworkRulePtr& rule : ApplyAllowlistRules(Bucket(bReferrerPolicy), EqualValues)) {
    if (!rule->IsAllowlist()) return rule;
  }
  return nullptr;
}

TNetworkRules TMatchingResult::GetCookieRules() const {
  const std::span<const INetworkRulePtr> bucket = Bucket(bCookie);
  if (bucket.empty()) return {};
  const INetworkRulePtr basic = GetBasicResult();
  // Asks for the final decision, so a page rule that GetBasicResult falls back on counts here as
  // well.
  if (basic && basic->IsAllowlist() && Has(basic, optUrlblock)) return {};
  TNetworkRules answer = ApplyAllowlistRules(bucket, CookieCancels);
  if (!Bucket(bStealth).empty()) {
    // Rules of the system's own cookie protection give way to a $stealth rule for it.
    std::erase_if(answer, [this](const INetworkRulePtr& rule) {
      // A rule with the third-party option is checked against the third-party protection name, one
      // without it against the first-party name.
      return rule->GetFilterListId() == -1 &&
             GetStealthRule(Has(rule, optThirdParty) ? "3p-cookie" : "1p-cookie") != nullptr;
    });
  }
  // Allowlist rules are added whether or not they cancelled anything, and after the erase step,
  // which therefore cannot remove them from the answer.
  for (const INetworkRulePtr& rule : bucket) {
    if (rule->IsAllowlist()) answer.push_back(rule);
  }
  return answer;
}

TNetworkRules TMatchingResult::GetRemoveParamRules() const {
  return ApplyAllowlistRules(Bucket(bRemoveParam), RemoveParamCancels);
}

TNetworkRules TMatchingResult::GetRemoveHeaderRules() const {
  // Looks at the stored basic rule, not at the final decision, so the page's rule has no effect
  // here.
  if (basicRule_ && basicRule_->IsAllowlist() && Has(basicRule_, optUrlblock)) return {};
  return ApplyAllowlistRules(Bucket(bRemoveHeader), EqualValues);
}

TNetworkRules TMatchingResult::GetUrlTransformRules() const {
  return ApplyAllowlistRules(Bucket(bUrlTransform), EqualValues);
}

bool TMatchingResult::HasResponseHeaderRules() const { return !Bucket(bHeader).empty(); }

INetworkRulePtr TMatchingResult::GetResponseHeadersResult(
    const std::vector<THttpHeaderItem>& headers) const {
  // The cheap tests come first; header matching runs only when nothing has already allowed the
  // request.
  if (headers.empty() || Bucket(bHeader).empty()) return nullptr;
  if (basicRule_ && basicRule_->IsAllowlist()) return nullptr;
  if (!basicRule_ && documentRule_ && documentRule_->IsUrlBlockAllowlist()) return nullptr;
  TNetworkRules matching;
  for (const INetworkRulePtr& rule : Bucket(bHeader)) {
    if (rule->MatchHeaders(headers)) matching.push_back(rule);
  }
  // Cancellation comes before the choice. If a rule of 4 is replaced by an allowlist rule of 6
  // while a rule of 5 stands, the allowlist rule is returned. If only allowlist rules match the
  // headers, the result is null.
  return GetHighestPriorityRule(ApplyAllowlistRules(matching, HeaderCancels));
}

}  // namespace veq
