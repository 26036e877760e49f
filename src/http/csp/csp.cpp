/*
 * Rewrites Content-Security-Policy text by parsing it into directives, widening them by a table
 * and writing it out again. RewriteEach splits a text into its comma-separated policies and gives
 * each to a callback, which copies default-src into chosen directives and then runs ApplyRow for
 * the rows of kPageTable or kRuleTable. Rows touch directives that exist and create none, so the
 * copying has to come first. RewriteHeaders sits on top and picks the table by a value's position,
 * so the caller's count of rule values must match the tail of the header's values.
 */
#include "http/csp/csp.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "foundation/filters/maker_settings.h"
#include "foundation/text/text_case.h"
#include "http/headers/http_headers.h"
#include "http/utils/text_split.h"

namespace veq {

namespace {

constexpr std::string_view kCspHeader = "content-security-policy";
constexpr std::string_view kCspReportOnlyHeader = "content-security-policy-report-only";

// The source sets a table row adds.
enum TCspSources : std::uint8_t {
  csSelfHost = 1,
  csSelfHostSockets = 2,
  csSelf = 4,
  csData = 8,
  csTrustedTypes = 16,
};

// When a row adds the nonce source.
enum class TNonceMode {
  None,
  IfStrictDynamic,
  IfNonceHashOrStrictDynamic,
  IfNonceOrHashElseUnsafeInline,
  UnlessUnsafeInlineInForce,
};

struct TCspRow {
  std::string_view directive;
  std::uint8_t sources;
  TNonceMode nonceMode;
};

// The full rewrite of a page's own policy.
constexpr std::array<TCspRow, 11> kPageTable = {{
    {"default-src", csSelfHost | csSelfHostSockets | csData, TNonceMode::IfStrictDynamic},
    {"script-src", csSelfHost, TNonceMode::IfNonceHashOrStrictDynamic},
    {"script-src-elem", csSelfHost, TNonceMode::IfNonceHashOrStrictDynamic},
    {"style-src", csSelfHost, TNonceMode::IfNonceOrHashElseUnsafeInline},
    {"style-src-elem", csSelfHost, TNonceMode::IfNonceOrHashElseUnsafeInline},
    {"img-src", csSelfHost | csData, TNonceMode::None},
    {"connect-src", csSelfHost | csSelfHostSockets | csSelf, TNonceMode::None},
    {"child-src", csSelf, TNonceMode::None},
    {"frame-src", csSelf | csData, TNonceMode::None},
    {"font-src", csData, TNonceMode::None},
    {"trusted-types", csTrustedTypes, TNonceMode::None},
}};

// The light rewrite of a policy a rule added.
constexpr std::array<TCspRow, 4> kRuleTable = {{
    {"script-src", csSelfHost, TNonceMode::UnlessUnsafeInlineInForce},
    {"script-src-elem", csSelfHost, TNonceMode::UnlessUnsafeInlineInForce},
    {"style-src", 0, TNonceMode::UnlessUnsafeInlineInForce},
    {"style-src-elem", 0, TNonceMode::UnlessUnsafeInlineInForce},
}};

constexpr std::string_view kPolicySpaces = " \t\n\f\r";

std::vector<std::string> SourcesOf(std::uint8_t sources) {
  std::vector<std::string> result;
  const std::string selfHost(kSelfHost);
  if (sources & csSelfHost) result.push_back(selfHost);
  if (sources & csSelfHostSockets) {
    result.push_back("ws://" + selfHost);
    result.push_back("wss://" + selfHost);
  }
  if (sources & csSelf) result.emplace_back("'self'");
  if (sources & csData) result.emplace_back("data:");
  if (sources & csTrustedTypes) {
    for (const char* name : {"'allow-duplicates'", "AGPolicy", "VEQPolicy", "VEQMenuPolicy"}) {
      result.emplace_back(name);
    }
  }
  return result;
}

// Nonces are case-sensitive, so the comparison is exact, unlike that of HasIgnoringCase, which
// serves keywords.
void AddMissing(TCspDirective& directive, const std::string& source) {
  auto& sources = directive.Sources;
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
    sources.push_back(source);
  }
}

bool HasIgnoringCase(const TCspDirective& directive, std::string_view source) {
  return std::any_of(directive.Sources.begin(), directive.Sources.end(),
                     [&](const std::string& s) { return EqualsIgnoreAsciiCase(s, source); });
}

bool HasNonceOrHash(const TCspDirective& directive) {
  return std::any_of(directive.Sources.begin(), directive.Sources.end(), [](const std::string& s) {
    for (std::string_view prefix : {"'nonce-", "'sha256-", "'sha384-", "'sha512-"}) {
      if (s.starts_with(prefix)) return true;
    }
    return false;
  });
}

void ApplyNonceMode(TCspDirective& directive, TNonceMode mode, std::string_view nonce) {
  // Both flags describe the directive before this function adds anything. In a page policy,
  // style-src 'self' gains 'unsafe-inline', while style-src 'self' 'nonce-abc' gains the
  // document's nonce, because browsers ignore 'unsafe-inline' beside a nonce.
  const bool nonceOrHash = HasNonceOrHash(directive);
  const bool strictDynamic = HasIgnoringCase(directive, "'strict-dynamic'");
  bool addNonce = false;
  switch (mode) {
    case TNonceMode::None:
      break;
    case TNonceMode::IfStrictDynamic:
      addNonce = strictDynamic;
      break;
    case TNonceMode::IfNonceHashOrStrictDynamic:
      addNonce = nonceOrHash || strictDynamic;
      break;
    case TNonceMode::IfNonceOrHashElseUnsafeInline:
      if (nonceOrHash) {
        addNonce = true;
      } else {
        AddMissing(directive, "'unsafe-inline'");
      }
      break;
    case TNonceMode::UnlessUnsafeInlineInForce:
      // A nonce or hash (or strict-dynamic) switches 'unsafe-inline' off; adding the nonce to a
      // directive where it is still in force would switch it off for the page's own scripts.
      addNonce = !HasIgnoringCase(directive, "'unsafe-inline'") || nonceOrHash || strictDynamic;
      break;
  }
  if (addNonce) AddMissing(directive, Tcsp::NonceSource(nonce));
}

void ApplyRow(TCspValue& policy, const TCspRow& row, std::string_view nonce) {
  TCspDirective* directive = policy.Find(row.directive);
  // A directive the policy lacks is skipped rather than created, since a new one would restrict
  // what the policy left open.
  if (!directive) return;
  for (const std::string& source : SourcesOf(row.sources)) AddMissing(*directive, source);
  ApplyNonceMode(*directive, row.nonceMode, nonce);
  // Browsers honour 'none' when it stands alone, so it goes once other sources have been added:
  // child-src 'none' becomes child-src 'self'.
  std::erase_if(directive->Sources,
                [](const std::string& s) { return EqualsIgnoreAsciiCase(s, "'none'"); });
}

// A directive the page leaves to default-src gets default-src's sources of its own, so that
// the rows can widen it without widening everything else.
void DeriveFromDefault(TCspValue& policy, std::string_view name) {
  const TCspDirective* fallback = policy.Find("default-src");
  // With an -elem form present nothing is copied, as that form already governs the elements.
  if (!fallback || policy.Find(name) || policy.Find(std::string(name) + "-elem")) return;
  // The directive is copied into the argument before the list grows, so it does not matter that
  // fallback may dangle afterwards.
  policy.Append(name, *fallback);
}

// Without the blanks a policy is split at: anything else, a control character too, belongs to
// the directive it stands in.
std::string_view TrimPolicySpaces(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kPolicySpaces);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kPolicySpaces) - start + 1);
}

// A header value may hold several policies split by commas, and browsers enforce them all, so each
// is rewritten by itself. A policy left with no directives is skipped; if none remains, the result
// is empty.
template <typename Rewrite>
std::string RewriteEach(std::string_view text, Rewrite rewrite) {
  std::string result;
  for (std::string_view part : SplitAt(text, ',')) {
    TCspValue policy(part);
    rewrite(policy);
    if (policy.Empty()) continue;
    if (!result.empty()) result += ", ";
    result += TrimPolicySpaces(policy.Serialize());
  }
  return result;
}

}  // namespace

TCspValue::TCspValue(std::string_view text) {
  for (std::string_view part : SplitAt(text, ';')) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < part.size()) {
      const std::size_t end = std::min(part.find_first_of(kPolicySpaces, start), part.size());
      if (end > start) pieces.emplace_back(part.substr(start, end - start));
      start = end + 1;
    }
    // Keeps names unique in the list: in "img-src a; IMG-SRC b" the second is dropped and the
    // first keeps its spelling.
    if (pieces.empty() || Find(pieces.front())) continue;
    TCspDirective directive;
    directive.Sources.assign(pieces.begin() + 1, pieces.end());
    Append(pieces.front(), std::move(directive));
  }
}

// One blank follows the name even when there are no sources, so the text can differ from its input
// in spacing alone.
std::string TCspValue::Serialize() const {
  std::string text;
  for (std::size_t i = 0; i < directives_.size(); ++i) {
    text += ' ';
    text += directives_[i].first;
    text += ' ';
    const auto& sources = directives_[i].second.Sources;
    for (std::size_t j = 0; j < sources.size(); ++j) {
      if (j > 0) text += ' ';
      text += sources[j];
    }
    if (i + 1 < directives_.size()) text += ';';
  }
  return text;
}

// The pointer goes into directives_, so it must not be used after Append or Remove.
TCspDirective* TCspValue::Find(std::string_view name) {
  for (auto& [key, directive] : directives_) {
    if (EqualsIgnoreAsciiCase(key, name)) return &directive;
  }
  return nullptr;
}

// Does not look for an existing entry: callers check with Find first, or the new one would be out
// of Find's reach.
void TCspValue::Append(std::string_view name, TCspDirective directive) {
  directives_.emplace_back(std::string(name), std::move(directive));
}

void TCspValue::Remove(std::string_view name) {
  std::erase_if(directives_,
                [&](const auto& entry) { return EqualsIgnoreAsciiCase(entry.first, name); });
}

bool Tcsp::IsCspEquiv(std::string_view text) {
  return EqualsIgnoreAsciiCase(text, "Content-Security-Policy");
}

std::string Tcsp::RewritePolicy(std::string_view text, std::string_view nonce) {
  return RewriteEach(text, [&](TCspValue& policy) {
    // Comes before the rows, so that style-src copies what the page wrote and not what the
    // default-src row adds. For "default-src 'self'", style-src ends with 'self', the self host
    // and 'unsafe-inline', while default-src gains the self host, its two socket forms and data:.
    DeriveFromDefault(policy, "style-src");
    for (const TCspRow& row : kPageTable) ApplyRow(policy, row, nonce);
    policy.Remove("report-uri");
    policy.Remove("report-to");
  });
}

std::string Tcsp::RewriteRulePolicy(std::string_view text, std::string_view nonce) {
  return RewriteEach(text, [&](TCspValue& policy) {
    // kRuleTable has no default-src row, so these copies are what opens the policy: "default-src
    // 'none'" stays, and a script-src with the self host and the nonce is added beside it.
    DeriveFromDefault(policy, "script-src");
    DeriveFromDefault(policy, "style-src");
    for (const TCspRow& row : kRuleTable) ApplyRow(policy, row, nonce);
  });
}

bool Tcsp::RewriteHeaders(IBaseHeadersList& headers, int ruleValueCount, std::string_view nonce) {
  const IHeaderValuesPtr csp = headers.GetHeaderValues(kCspHeader);
  if (csp) {
    std::vector<std::string>& values = csp->GetHeaderValues();
    const std::size_t ruleValues = static_cast<std::size_t>(std::max(ruleValueCount, 0));
    // Rule values are last, so with 3 values and a count of 1 the first two get the full rewrite.
    // A negative count becomes 0, and one above the number of values treats them all as rule
    // values instead of wrapping below zero.
    const std::size_t pageValues = values.size() > ruleValues ? values.size() - ruleValues : 0;
    bool changed = false;
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::string rewritten =
          i < pageValues ? RewritePolicy(values[i], nonce) : RewriteRulePolicy(values[i], nonce);
      if (rewritten == values[i]) continue;
      values[i] = std::move(rewritten);
      changed = true;
    }
    if (changed) headers.SetModified();
  }
  const bool reportOnlyRemoved = headers.RemoveHeader(kCspReportOnlyHeader);
  return csp != nullptr || reportOnlyRemoved;
}

bool Tcsp::RewriteHeadersForEdit(IBaseHeadersList& headers, int ruleValueCount,
                                 std::string_view nonce) {
  const bool rewritten = RewriteHeaders(headers, ruleValueCount, nonce);
  const IHeaderValuesPtr csp = headers.GetHeaderValues(kCspHeader);
  if (!csp) return rewritten;
  const std::string source = NonceSource(nonce);
  const auto& values = csp->GetHeaderValues();
  // Runs after the rewrite, which may just have added the nonce; NonceSource builds both the added
  // source and the text searched for, so they match exactly. One value with the nonce is enough to
  // drop the whole header, the other values included.
  const bool allowsNonce = std::any_of(values.begin(), values.end(), [&](const std::string& v) {
    return v.find(source) != std::string::npos;
  });
  if (!allowsNonce) return rewritten;
  headers.RemoveHeader(kCspHeader);
  return true;
}

std::string Tcsp::NonceSource(std::string_view nonce) {
  return "'nonce-" + std::string(nonce) + "'";
}

}  // namespace veq
