#pragma once
// A compiled regular expression (PCRE2, UTF-8) shared by every matching thread.
//
// Expressions come from downloaded filter lists and inputs from the network, so no operation
// raises or hangs: each match runs under match, depth and heap limits, and a call that fails
// (a limit hit, a missing group) gives its neutral result — no match, text unchanged — while the
// expression stays usable. Only a failed compile makes an expression invalid for good.
// Matching is safe from many threads at once: match state is per thread, never per expression.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

enum class TRegexOption : unsigned {
  None = 0,
  IgnoreCase = 1,
  MultiLine = 2,   // ^ and $ match at line breaks
  SingleLine = 4,  // . matches line breaks
  NotEmpty = 8,    // an empty string never counts as a match
};
constexpr TRegexOption operator|(TRegexOption a, TRegexOption b) {
  return static_cast<TRegexOption>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool HasOption(TRegexOption set, TRegexOption o) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(o)) != 0;
}

// One capturing group of a match; positions are byte offsets into the matched text.
struct TRegexGroup {
  bool Success = false;
  std::size_t Index = 0;
  std::size_t Length = 0;
  std::string Value;
};

// A match: Groups[0] is the whole match. An unsuccessful match has no groups.
struct TRegexMatch {
  bool Success = false;
  std::size_t Index = 0;
  std::size_t Length = 0;
  std::string Value;
  std::vector<TRegexGroup> Groups;
};

using TMatchEvaluatorProc = std::function<std::string(const TRegexMatch&)>;

class TThreadRegex {
 public:
  // Born invalid and uninitialised. Copies share the compiled expression.
  TThreadRegex() = default;

  // Compiles the pattern; never raises. A failed compile leaves the expression invalid.
  void Create(std::string_view pattern, TRegexOption options = TRegexOption::None);
  // Compiles the pattern or raises VeqRulesException naming the pattern and the fault.
  static TThreadRegex Compile(std::string_view pattern, TRegexOption options = TRegexOption::None);

  bool Invalid() const noexcept { return invalid_; }
  bool Initialized() const noexcept { return initialized_; }
  // The pattern's capturing groups (0 when invalid) and the number of a named group (-1 if none).
  int GroupCount() const noexcept;
  int GroupNumber(std::string_view name) const noexcept;

  // Allocates nothing once a thread has matched an expression of this size.
  bool IsMatch(std::string_view text) const noexcept;
  TRegexMatch Match(std::string_view text) const;
  std::vector<TRegexMatch> Matches(std::string_view text) const;

  // Replaces every match. The replacement expands "$0".."$99", "${n}", "${name}" and "$&"; a group
  // that took no part expands to nothing, a group the pattern lacks fails the call.
  std::string Replace(std::string_view text, std::string_view replacement) const;
  // As Replace, for the first `count` matches only (-1: all).
  std::string ReplaceCount(std::string_view text, std::string_view replacement, int count) const;
  // The replacement expanded for one match of this expression as Replace expands it, except that
  // a group the pattern lacks expands to nothing.
  std::string ExpandReplacement(const TRegexMatch& match, std::string_view replacement) const;
  // Replaces each match by what the callback returns for it.
  std::string ReplaceWith(std::string_view text, const TMatchEvaluatorProc& evaluator) const;
  // The pieces between matches, empty pieces included; the text alone when nothing matches.
  std::vector<std::string> Split(std::string_view text) const;

  struct Compiled;

 private:
  // Compiles into this object; the PCRE2 error code (0 on success) and its offset.
  int Build(std::string_view pattern, TRegexOption options, std::size_t& errorOffset);

  std::shared_ptr<const Compiled> code_;
  bool invalid_ = true;
  bool initialized_ = false;
};

}  // namespace veq
