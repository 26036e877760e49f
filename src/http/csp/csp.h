#pragma once
// Content Security Policy rewriting, so that a page's policy lets the injected scripts run: the
// sources and the document's nonce they need are added to the directives that would refuse
// them, 'none' is dropped from the directives touched, and reporting is removed. The full
// rewrite serves a page's own policies (header or meta tag); the light one serves the policies
// that `$csp` rules add. The nonce is the filtered document's own, passed in by the caller.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veq {

class IBaseHeadersList;

// The sources of one directive, in order.
struct TCspDirective {
  std::vector<std::string> Sources;
};

// One policy: its directives in order of first appearance, names compared without regard to
// case; a repeated directive is dropped, as browsers ignore it.
class TCspValue {
 public:
  explicit TCspValue(std::string_view text);

  // " name source...", ";" between directives; the caller trims.
  std::string Serialize() const;
  // Null when the policy has no such directive.
  TCspDirective* Find(std::string_view name);
  void Append(std::string_view name, TCspDirective directive);
  void Remove(std::string_view name);
  bool Empty() const { return directives_.empty(); }

 private:
  std::vector<std::pair<std::string, TCspDirective>> directives_;
};

class Tcsp {
 public:
  // The text names the Content-Security-Policy header.
  static bool IsCspEquiv(std::string_view text);
  // The full rewrite of a page's policy text (header value or meta content).
  static std::string RewritePolicy(std::string_view text, std::string_view nonce);
  // The light rewrite of a policy that a rule added.
  static std::string RewriteRulePolicy(std::string_view text, std::string_view nonce);
  // Rewrites the CSP header values, the last `ruleValueCount` (added by rules) lightly and the
  // others fully, and removes the report-only header. True when either header was there.
  static bool RewriteHeaders(IBaseHeadersList& headers, int ruleValueCount, std::string_view nonce);
  // RewriteHeaders, then drops the CSP header altogether when it allows the nonce: a page the
  // browser takes from its cache carries script tags with an older nonce.
  static bool RewriteHeadersForEdit(IBaseHeadersList& headers, int ruleValueCount,
                                    std::string_view nonce);
  // "'nonce-" + nonce + "'".
  static std::string NonceSource(std::string_view nonce);
};

}  // namespace veq
