/*
 * Compiles the value once into a list of text functions and runs them in order on each URL. The
 * constructor splits the value, decides from the first substitution whether the chain sees the
 * whole URL or only what follows the origin, and compiles each segment. Transform then picks one
 * of two paths, which both run the chain through ApplySegments and check the result before
 * accepting it. A failure on the way ends in the original URL.
 */
#include "rules/modifiers/url_transform_modifier.h"

#include <algorithm>
#include <optional>

#include "foundation/exceptions.h"
#include "foundation/text/base64.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/text_case.h"
#include "foundation/text/text_encoding.h"
#include "rules/url/url_utils.h"

namespace veq {
namespace {

// Decoding steps and empty segments are passed over and the first substitution decides:
// "b64|/^https:/http:/" is a whole-URL chain, while a later "^http" behind another substitution
// has no say.
bool IsWholeUrlTransform(const std::vector<std::string>& segments) {
  for (const std::string& segment : segments) {
    const std::string_view trimmed = TStringUtils::Trim(segment);
    if (trimmed.empty() || trimmed == "b64" || trimmed == "pct") continue;
    return trimmed.starts_with('/') ? trimmed.starts_with("/^http") : trimmed.starts_with("^http");
  }
  return false;
}

TApplyFunction CompileSegment(std::string_view segment) {
  const std::string_view trimmed = TStringUtils::Trim(segment);
  // An empty segment, as in "pct||b64", becomes a step that copies its input, so it neither fails
  // nor changes the text.
  if (trimmed.empty()) return [](std::string_view text) { return std::string(text); };
  if (trimmed == "b64") return &TUrlTransformModifier::DecodeBase64Segment;
  if (trimmed == "pct") return &TUrlTransformModifier::DecodePercentSegment;
  return TReplaceModifier::ParseReplaceOption(TStringUtils::replaceAll(trimmed, "\\$", "$")).Apply;
}

bool IsWebUrl(std::string_view url) {
  for (const std::string_view scheme : {"http://", "https://", "ws://", "wss://"}) {
    if (StartsWithIgnoreAsciiCase(url, scheme)) return true;
  }
  return false;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

TUrlTransformModifier::TUrlTransformModifier(std::string_view value, bool isAllowlist)
    : value_(value) {
  if (value.empty()) {
    if (!isAllowlist) {
      throw VeqRulesException("Invalid $urltransform rule, urltransform value must not be empty");
    }
    return;
  }
  const std::vector<std::string> segments = SplitTransformValue(value);
  wholeUrl_ = IsWholeUrlTransform(segments);
  for (const std::string& segment : segments) segments_.push_back(CompileSegment(segment));
}

// In "/a|b/c/|pct" the first "/" opens the expression with count 1, the bar after "a" is kept, the
// third "/" closes it, and the next bar splits, giving "/a|b/c/" and "pct". An empty value gives
// one empty segment.
std::vector<std::string> TUrlTransformModifier::SplitTransformValue(std::string_view value) {
  std::vector<std::string> segments;
  std::string current;
  bool escape = false;
  bool inExpression = false;
  int slashes = 0;
  for (const char c : value) {
    if (escape) {
      escape = false;
    } else if (c == '\\') {
      escape = true;
    } else if (c == '/') {
      // Only a "/" that is the very first character of a segment opens an expression; after a
      // leading space, bars split as usual.
      if (current.empty() && !inExpression) {
        inExpression = true;
        slashes = 0;
      }
      // The opening "/" counts: the third one closes «/expression/replacement/».
      if (inExpression && ++slashes > 2) inExpression = false;
    } else if (c == '|' && !inExpression) {
      segments.push_back(std::move(current));
      current.clear();
      slashes = 0;
      continue;
    }
    current.push_back(c);
  }
  segments.push_back(std::move(current));
  return segments;
}

// For "/a/b/../c" the kept pieces go from a, b to a and then a, c, giving "/a/c". Text before the
// first "/" is dropped, and a path without one becomes "/". Empty inner pieces stay, so "/a//b" is
// unchanged.
std::string TUrlTransformModifier::NormalizeTransformPath(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t start = path.find('/');
  start = start == std::string_view::npos ? path.size() : start + 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(start, end - start);
    const std::string lower = AsciiLowerCase(piece);
    const bool last = end == path.size();
    if (lower == "." || lower == "%2e") {
      if (last) kept.emplace_back();
    } else if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") {
      // A ".." at the root has nothing to remove and is ignored, so "/../a" becomes "/a".
      if (!kept.empty()) kept.pop_back();
      // The empty piece keeps the closing slash: "/a/b/.." becomes "/a/", not "/a".
      if (last) kept.emplace_back();
    } else {
      kept.push_back(piece);
    }
    start = end + 1;
  }
  std::string result = "/";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result.push_back('/');
    result.append(kept[i]);
  }
  return result;
}

std::string TUrlTransformModifier::DecodeBase64Segment(std::string_view text) {
  if (text.empty()) return {};
  std::string standard(text);
  for (char& c : standard) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  // "aGk" has three characters, gets one "=" and decodes to "hi". A length of 4n+1 cannot be
  // padded to valid base64 and falls through to the check below.
  if (standard.size() % 4 == 2) standard += "==";
  if (standard.size() % 4 == 3) standard += "=";
  if (standard.size() % 4 != 0 || !std::all_of(standard.begin(), standard.end(), IsBase64Char)) {
    return std::string(text);
  }
  const std::optional<std::string> decoded = DecodeBase64(standard);
  if (!decoded || !IsValidUtf8(*decoded)) return std::string(text);
  return *decoded;
}

std::string TUrlTransformModifier::DecodePercentSegment(std::string_view text) {
  // Decoding writes to a separate string, so a failure halfway returns the input and not a partial
  // result.
  std::string decoded;
  if (text.find('%') == std::string_view::npos || !TURLUtils::PercentDecode(text, decoded)) {
    return std::string(text);
  }
  return decoded;
}

std::string TUrlTransformModifier::ApplySegments(std::string_view text) const {
  // A step whose expression matches the empty string multiplies the text: chained, a few steps
  // would take seconds and gigabytes per request. A longer URL than this is no URL to go to.
  const std::size_t limit = text.size() + kMaxGrowth;
  std::string out(text);
  for (const TApplyFunction& segment : segments_) {
    out = segment(out);
    // The check runs after each step, so an oversized text is never fed to the next one. The limit
    // is fixed from the input length and does not grow along the chain.
    if (out.size() > limit) throw VeqRulesException("$urltransform result too long");
  }
  return out;
}

std::string TUrlTransformModifier::Transform(std::string_view url) const {
  try {
    if (value_.empty()) return std::string(url);
    return wholeUrl_ ? TransformWholeUrl(url) : TransformPath(url);
  } catch (const std::exception&) {
    return std::string(url);
  }
}

std::string TUrlTransformModifier::TransformWholeUrl(std::string_view url) const {
  std::string out = ApplySegments(url);
  if (out == url || !IsWebUrl(out) || TURLUtils::Parse(out).hostname.empty()) {
    return std::string(url);
  }
  return out;
}

std::string TUrlTransformModifier::TransformPath(std::string_view url) const {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::string(url);
  std::string_view origin, rest;
  SplitUrlOrigin(url, origin, rest);
  std::string path = rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
  std::string fragment, query;
  // The fragment is cut off before the query is looked for, because a "?" behind "#" belongs to
  // the fragment: "/a?b#c?d" gives path "/a", query "b" and fragment "c?d".
  if (const std::size_t hash = path.find('#'); hash != std::string::npos) {
    fragment = path.substr(hash + 1);
    path.resize(hash);
  }
  if (const std::size_t question = path.find('?'); question != std::string::npos) {
    query = path.substr(question + 1);
    path.resize(question);
  }
  std::string text = NormalizeTransformPath(path);
  if (!query.empty()) text += "?" + query;
  if (!fragment.empty()) text += "#" + fragment;

  const std::string out = ApplySegments(text);
  // The comparison is with the normalized text, so a chain that matches nothing returns the URL as
  // it came, with its dot segments intact.
  if (out == text) return std::string(url);
  std::string candidate = std::string(origin) + out;
  std::string_view candidateOrigin, candidateRest;
  SplitUrlOrigin(candidate, candidateOrigin, candidateRest);
  return candidateOrigin == origin ? candidate : std::string(url);
}

}  // namespace veq
