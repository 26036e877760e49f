#pragma once
// The value of $urltransform: a chain of text functions, separated by "|", that rewrites a
// request URL before it is sent. A segment is a substitution «/expression/replacement/flags» as
// $replace writes it, "b64" (base64url decoding) or "pct" (percent decoding). When the first
// substitution's expression begins with "^http" the chain works on the whole URL, otherwise on
// the path, query and fragment. A rewrite that would leave a URL that is no web URL with a host,
// or that would change the origin of a path transform, is dropped.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rules/modifiers/advanced_modifier.h"
#include "rules/modifiers/replace_modifier.h"

namespace veq {

class IUrlTransformModifier : public IAdvancedModifier {
 public:
  // The new URL; the URL unchanged when the chain changes nothing or its result is refused.
  // Never raises.
  virtual std::string Transform(std::string_view url) const = 0;
  // The chain works on the whole URL: the rule then matches GET requests only (unless it has
  // $method).
  virtual bool IsWholeUrl() const = 0;
};
using IUrlTransformModifierPtr = std::shared_ptr<const IUrlTransformModifier>;

class TUrlTransformModifier final : public IUrlTransformModifier {
 public:
  // Raises VeqRulesException "Invalid $urltransform rule, urltransform value must not be empty"
  // for an empty value on a blocking rule (an allowlist rule's empty value transforms nothing),
  // and the messages of TReplaceModifier::ParseReplaceOption for a bad substitution.
  TUrlTransformModifier(std::string_view value, bool isAllowlist);

  const std::string& GetValue() const override { return value_; }
  std::string Transform(std::string_view url) const override;
  bool IsWholeUrl() const override { return wholeUrl_; }

  // The segments of a value: "|" separates them except after "\" and between the first and
  // third "/" of a segment that begins with "/". Backslashes stay.
  static std::vector<std::string> SplitTransformValue(std::string_view value);
  // The segments of «/a/./b/../c» are «/a/c»; a trailing "/" stays.
  static std::string NormalizeTransformPath(std::string_view path);
  // "-" and "_" read as "+" and "/", padding optional; the text unchanged when it is not base64
  // of UTF-8 text.
  static std::string DecodeBase64Segment(std::string_view text);
  // The text unchanged when a "%" is not followed by two hex digits or the bytes are not UTF-8.
  static std::string DecodePercentSegment(std::string_view text);

 private:
  // How much longer than the URL it starts from a transformed URL may grow.
  static constexpr std::size_t kMaxGrowth = 16 * 1024;

  // Raises when the text grows past kMaxGrowth.
  std::string ApplySegments(std::string_view text) const;
  std::string TransformWholeUrl(std::string_view url) const;
  std::string TransformPath(std::string_view url) const;

  std::string value_;
  std::vector<TApplyFunction> segments_;
  bool wholeUrl_ = false;
};

}  // namespace veq
