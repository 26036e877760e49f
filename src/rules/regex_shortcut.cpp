#include "rules/regex_shortcut.h"

#include <utility>
#include <vector>

#include "foundation/text/string_utils.h"

namespace veq {
namespace {

// One left-to-right pass over the expression. Three texts are kept: the current literal run,
// the best run of the current group and the overall best; a stack remembers the overall best as
// it was when each open group began, to fall back to when the group turns out optional or has
// alternatives.
class ShortcutScan {
 public:
  explicit ShortcutScan(std::string_view text) : text_(text) {
    static constexpr std::string_view kSchemeEnd = ":\\/\\/";
    const std::size_t scheme = text.find(kSchemeEnd);
    collectFrom_ = scheme == std::string_view::npos ? 1 : scheme + kSchemeEnd.size();
  }

  std::string Run() {
    // The closing "/" ends the last run.
    for (pos_ = 1; pos_ < text_.size() && !stopped_;) Step();
    if (gaveUp_) return {};
    EndRun();
    EndGroup();
    for (char& c : best_) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return best_;
  }

 private:
  char At(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  bool Follows(std::size_t i, std::string_view s) const { return text_.substr(i).starts_with(s); }

  void EndRun() {
    if (run_.size() > groupBest_.size()) groupBest_ = run_;
    run_.clear();
  }
  void EndGroup() {
    if (groupBest_.size() > best_.size()) best_ = groupBest_;
    groupBest_.clear();
  }
  void Stop() { stopped_ = true; }
  // When in doubt, no shortcut: slower matching but never a missed one.
  void GiveUp() {
    gaveUp_ = true;
    stopped_ = true;
  }

  void Literal(char c, std::size_t at) {
    if (at >= collectFrom_) {
      run_.push_back(c);
    } else {
      EndRun();
    }
  }

  // A quantifier that allows zero repetitions follows the last atom: a group's text goes, or
  // the run's last character.
  void MakePreviousOptional(bool afterGroup) {
    if (afterGroup) {
      best_ = closedGroupBest_;
    } else if (!run_.empty()) {
      run_.pop_back();
    }
  }

  void Step() {
    const char c = text_[pos_];
    const bool afterGroup = std::exchange(afterGroup_, false);
    if (TStringUtils::IsAlphaNumeric(static_cast<unsigned char>(c))) {
      Literal(c, pos_++);
    } else if (c == '?' || c == '*') {
      MakePreviousOptional(afterGroup);
      EndRun();
      ++pos_;
    } else if (c == '{') {
      Brace(afterGroup);
    } else if (c == '(') {
      OpenGroup();
    } else if (c == ')') {
      CloseGroup();
    } else if (c == '[') {
      EndRun();
      JumpTo(ClassEnd(pos_));
    } else if (c == '|') {
      Alternation();
    } else if (c == '\\') {
      Escape();
    } else {
      EndRun();
      ++pos_;
    }
  }

  // "{m}", "{m,}", "{m,n}" (and "{,n}") are quantifiers; any other "{" is a literal.
  void Brace(bool afterGroup) {
    std::size_t i = pos_ + 1;
    bool digits = false;
    const bool zeroMin = At(i) == '0' || At(i) == ',';
    for (; IsAsciiDigit(At(i)); ++i) digits = true;
    if (At(i) == ',') {
      for (++i; IsAsciiDigit(At(i)); ++i) digits = true;
    }
    if (!digits || At(i) != '}') {
      EndRun();
      ++pos_;
      return;
    }
    if (zeroMin) MakePreviousOptional(afterGroup);
    EndRun();
    pos_ = i + 1;
  }

  void OpenGroup() {
    EndRun();
    EndGroup();
    openGroups_.push_back(best_);
    ++pos_;
    if (At(pos_) == '*') return SkipGroup();  // a verb such as (*UCP)
    if (At(pos_) != '?') return;
    const std::size_t q = pos_ + 1;
    if (Follows(q, ":") || Follows(q, "=") || Follows(q, ">") || Follows(q, "|")) {
      pos_ = q + 1;
    } else if (Follows(q, "<=")) {
      pos_ = q + 2;
    } else if (Follows(q, "!") || Follows(q, "<!")) {
      SkipGroup();  // a negative look-around contributes nothing
    } else if (Follows(q, "<")) {
      JumpTo(Past(q + 1, '>'));
    } else if (Follows(q, "P<")) {
      JumpTo(Past(q + 2, '>'));
    } else if (Follows(q, "'")) {
      JumpTo(Past(q + 1, '\''));
    } else {
      InlineOptions(q);
    }
  }

  // "(?i)" sets options, "(?i:...)" is a group; extended mode ("x") changes what a literal is.
  void InlineOptions(std::size_t i) {
    std::size_t end = i;
    while (TStringUtils::IsAlpha(static_cast<unsigned char>(At(end))) || At(end) == '-' ||
           At(end) == '^') {
      if (At(end) == 'x') return GiveUp();
      ++end;
    }
    if (end > i && At(end) == ':') {
      pos_ = end + 1;
    } else {
      SkipGroup();  // option settings, conditions, recursion, callouts, comments
    }
  }

  void CloseGroup() {
    EndRun();
    EndGroup();
    if (openGroups_.empty()) {
      // An unbalanced ")": nothing collected so far is certain.
      best_.clear();
      closedGroupBest_.clear();
    } else {
      closedGroupBest_ = std::move(openGroups_.back());
      openGroups_.pop_back();
    }
    afterGroup_ = true;
    ++pos_;
  }

  // Nothing of the enclosing group is certain: fall back to the best found before it and
  // continue at its ")". At the top level nothing is certain at all.
  void Alternation() {
    run_.clear();
    groupBest_.clear();
    if (openGroups_.empty()) return GiveUp();
    best_ = openGroups_.back();
    JumpTo(GroupClose(pos_ + 1));
  }

  // Drops the rest of the current group; the scan goes on at its ")".
  void SkipGroup() {
    run_.clear();
    groupBest_.clear();
    JumpTo(GroupClose(pos_));
  }

  void Escape() {
    const char e = At(pos_ + 1);
    if (e == '.' || e == '/') {
      Literal(e, pos_ + 1);
      pos_ += 2;
      return;
    }
    EndRun();
    const std::size_t arg = pos_ + 2;
    switch (e) {
      case 'Q':
        return GiveUp();  // \Q...\E quotes metacharacters
      case 'c':
        pos_ += 3;
        return;
      case 'u':
        pos_ += 6;
        return;
      case 'x':
        return At(arg) == '{' ? JumpTo(Past(arg, '}')) : void(pos_ += 4);
      case 'o':
      case 'N':
        return At(arg) == '{' ? JumpTo(Past(arg, '}')) : void(pos_ += 2);
      case 'p':
      case 'P':
        return At(arg) == '{' ? JumpTo(Past(arg, '}')) : void(pos_ += 3);
      case 'k':
      case 'g':
        if (At(arg) == '<') return JumpTo(Past(arg, '>'));
        if (At(arg) == '{') return JumpTo(Past(arg, '}'));
        if (At(arg) == '\'') return JumpTo(Past(arg + 1, '\''));
        pos_ = arg + (At(arg) == '+' || At(arg) == '-' ? 1 : 0);
        while (IsAsciiDigit(At(pos_))) ++pos_;
        return;
      default:
        pos_ = arg;
        // Back-references and octal escapes take the digits that follow.
        if (IsAsciiDigit(e)) {
          while (IsAsciiDigit(At(pos_))) ++pos_;
        }
        return;
    }
  }

  // Positions after the next unescaped `closer` at or after `from`; npos when there is none.
  std::size_t Past(std::size_t from, char closer) const {
    for (std::size_t i = from; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == closer) {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

  // Positions after the "]" that closes the class opened at `open`; npos when there is none.
  std::size_t ClassEnd(std::size_t open) const {
    std::size_t i = open + 1;
    if (At(i) == '^') ++i;
    if (At(i) == ']') ++i;  // a leading "]" is literal
    for (; i < text_.size(); ++i) {
      if (text_[i] == '\\') {
        ++i;
      } else if (text_[i] == '[' && At(i + 1) == ':') {
        const std::size_t close = text_.find(":]", i + 2);
        if (close == std::string_view::npos) return close;
        i = close + 1;
      } else if (text_[i] == ']') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }

  // The ")" that closes the group the scan is in, from `from`; npos at the top level.
  std::size_t GroupClose(std::size_t from) const {
    int depth = 0;
    for (std::size_t i = from; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '\\') {
        ++i;
      } else if (c == '[') {
        const std::size_t end = ClassEnd(i);
        if (end == std::string_view::npos) return end;
        i = end - 1;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth == 0) return i;
        --depth;
      }
    }
    return std::string_view::npos;
  }

  // A jump whose target is missing ends the scan.
  void JumpTo(std::size_t target) {
    if (target == std::string_view::npos) return Stop();
    pos_ = target;
  }

  std::string_view text_;
  std::size_t collectFrom_;
  std::size_t pos_ = 1;
  bool stopped_ = false;
  bool gaveUp_ = false;
  std::string run_;
  std::string groupBest_;
  std::string best_;
  std::vector<std::string> openGroups_;
  // Just after a ")": the overall best from before that group.
  bool afterGroup_ = false;
  std::string closedGroupBest_;
};

}  // namespace

std::string ExtractRegexShortcut(std::string_view pattern) {
  if (pattern.size() <= 2 || pattern.front() != '/' || pattern.back() != '/') return {};
  return ShortcutScan(pattern).Run();
}

}  // namespace veq
