/*
 * Compiles patterns with PCRE2 and runs them to test, collect, replace and split text. Build turns
 * a pattern into a Compiled object that the matching methods only read, while the scratch memory
 * of a match lives in one ThreadMatchState per thread, shared by the expressions used there.
 * IsMatch and Match go straight to RunOnce; Matches, ReplaceCount, ReplaceWith and Split hand
 * ForEachMatch a callback that receives each match's offsets. Those offsets lie in the thread's
 * match data and hold until the next match on that thread. A match that hits a limit raises
 * nothing: it reads as no match, or the text comes back unchanged.
 */
#include "foundation/text/thread_regex.h"

// Must stand before pcre2.h, which picks its function set from it. With 8-bit code units, all
// offsets and lengths below are bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>

#include "foundation/exceptions.h"

namespace veq {
namespace {

// Limits that keep a hostile expression from hanging or exhausting a matching thread.
constexpr uint32_t kMatchLimit = 5'000'000;
// The depth and heap limits bind the interpreter; JIT code is held by the match limit and its own
// stack size.
constexpr uint32_t kDepthLimit = 10'000;
constexpr uint32_t kHeapLimitKiB = 20 * 1024;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 1024 * 1024;

// Per-thread match state: PCRE2 code is shareable, match data and JIT stacks are not.
class ThreadMatchState {
 public:
  ThreadMatchState() {
    context_ = pcre2_match_context_create(nullptr);
    stack_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    // Either allocation may fail. Without a context RunOnce reports PCRE2_ERROR_NOMEMORY; without
    // a stack JIT code falls back to PCRE2's small default one.
    if (context_ != nullptr) {
      pcre2_set_match_limit(context_, kMatchLimit);
      pcre2_set_depth_limit(context_, kDepthLimit);
      pcre2_set_heap_limit(context_, kHeapLimitKiB);
      if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
  }
  ~ThreadMatchState() {
    pcre2_match_data_free(data_);
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
  }
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;

  pcre2_match_context* Context() const { return context_; }

  // Match data with room for `pairs` offset pairs; null when out of memory.
  pcre2_match_data* Data(uint32_t pairs) {
    if (data_ == nullptr || capacity_ < pairs) {
      // Growing frees the old block, so an ovector pointer taken earlier dangles afterwards. The
      // floor of 16 pairs spares small patterns this: needs of 3 and then 12 share one block, a
      // need of 20 replaces it.
      pcre2_match_data_free(data_);
      capacity_ = std::max<uint32_t>(pairs, 16);
      data_ = pcre2_match_data_create(capacity_, nullptr);
      // A capacity of 0 with null data makes the next call try the allocation again.
      if (data_ == nullptr) capacity_ = 0;
    }
    return data_;
  }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  uint32_t capacity_ = 0;
};

ThreadMatchState& MatchState() {
  thread_local ThreadMatchState state;
  return state;
}

PCRE2_SPTR Subject(std::string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

// Length in bytes of the UTF-8 sequence starting at `pos` (1 for a stray byte).
size_t CharLength(std::string_view text, size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 0xE, so 3.
  // The cut on the next line keeps a sequence truncated by the end of the text from stepping past
  // it. `pos` must be below text.size().
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return std::min(n, text.size() - pos);
}

}  // namespace

// Owns the PCRE2 code and frees it once, so it is handed around by reference or shared pointer and
// must not be copied.
struct TThreadRegex::Compiled {
  pcre2_code* code = nullptr;
  uint32_t groups = 0;
  bool notEmpty = false;
  ~Compiled() { pcre2_code_free(code); }
};

namespace {

// Runs the expression over the text from `start`; the outcome of one pcre2_match call.
struct MatchRun {
  int rc = PCRE2_ERROR_NOMATCH;
  const PCRE2_SIZE* ovector = nullptr;
  // A return code of 0 would mean too few offset pairs; RunOnce asks for enough, so a match gives
  // a positive code.
  bool Found() const { return rc > 0; }
  bool Failed() const { return rc < 0 && rc != PCRE2_ERROR_NOMATCH; }
};

MatchRun RunOnce(const TThreadRegex::Compiled& c, std::string_view text, size_t start,
                 uint32_t extraFlags) {
  MatchRun run;
  ThreadMatchState& state = MatchState();
  // Pair 0 is the whole match, hence one pair more than there are groups.
  pcre2_match_data* data = state.Data(c.groups + 1);
  if (data == nullptr || state.Context() == nullptr) {
    run.rc = PCRE2_ERROR_NOMEMORY;
    return run;
  }
  uint32_t flags = extraFlags | (c.notEmpty ? PCRE2_NOTEMPTY : 0);
  run.rc = pcre2_match(c.code, Subject(text), text.size(), start, flags, data, state.Context());
  run.ovector = pcre2_get_ovector_pointer(data);
  return run;
}

// Walks the successive non-overlapping matches, the usual way around empty matches: after an
// empty match, try a non-empty one at the same place, else step one character on.
// `visit(ovector)` returns false to stop. Returns false when a call failed (a limit hit).
template <typename Visit>
bool ForEachMatch(const TThreadRegex::Compiled& c, std::string_view text, Visit&& visit) {
  size_t start = 0;
  uint32_t flags = 0;
  // `<=` lets a pattern match empty at the very end. With "a*" on "baa" the visits are the empty
  // match at 0, "aa" at 1 to 3 and the empty match at 3.
  while (start <= text.size()) {
    MatchRun run = RunOnce(c, text, start, flags);
    if (run.Failed()) return false;
    if (!run.Found()) {
      // A plain search that finds nothing has covered the rest of the text, whereas a failed retry
      // after an empty match speaks for this one position.
      if (flags == 0) return true;
      // No non-empty match here: move one character on and search normally.
      if (start >= text.size()) return true;
      start += CharLength(text, start);
      flags = 0;
      continue;
    }
    // Both offsets are copied before the visit, since the callback may run another match on this
    // thread and overwrite the ovector.
    const size_t from = run.ovector[0];
    const size_t to = run.ovector[1];
    if (to < from) return false;  // \K tricks; treat as a failed call
    // A stop asked for by the callback also returns true, so callers that need to tell it apart
    // keep their own flag.
    if (!visit(run.ovector)) return true;
    start = to;
    flags = from == to ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
  }
  return true;
}

TRegexMatch MakeMatch(std::string_view text, const PCRE2_SIZE* ov, uint32_t groups) {
  TRegexMatch m;
  m.Success = true;
  m.Index = ov[0];
  m.Length = ov[1] - ov[0];
  m.Value.assign(text.substr(m.Index, m.Length));
  m.Groups.resize(groups + 1);
  for (uint32_t g = 0; g <= groups; ++g) {
    TRegexGroup& group = m.Groups[g];
    // A group that took no part keeps its default state: "(a)|(b)" on "b" gives three entries,
    // with group 1 unset and group 2 at index 0.
    if (ov[2 * g] == PCRE2_UNSET || ov[2 * g + 1] < ov[2 * g]) continue;
    group.Success = true;
    group.Index = ov[2 * g];
    group.Length = ov[2 * g + 1] - ov[2 * g];
    group.Value.assign(text.substr(group.Index, group.Length));
  }
  return m;
}

// Expands one replacement, appending group n's text with `appendGroup(n)`. A reference to a
// group the pattern lacks fails the call, or, when `lenient`, expands to nothing.
template <typename AppendGroup>
bool ExpandReplacementText(const TThreadRegex& rx, std::string_view replacement, bool lenient,
                           AppendGroup&& appendGroup, std::string& out) {
  const int groups = rx.GroupCount();
  for (size_t i = 0; i < replacement.size(); ++i) {
    const char c = replacement[i];
    // A "$" at the end of the replacement is literal.
    if (c != '$' || i + 1 >= replacement.size()) {
      out.push_back(c);
      continue;
    }
    const char next = replacement[i + 1];
    int number = -1;
    if (next == '&') {
      number = 0;
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(next))) {
      // Two digits when they name a group, else one.
      number = next - '0';
      size_t used = 1;
      if (i + 2 < replacement.size() &&
          std::isdigit(static_cast<unsigned char>(replacement[i + 2]))) {
        // With 5 groups "$12" is group 1 followed by a literal "2"; with 12 or more it is group
        // 12.
        const int two = number * 10 + (replacement[i + 2] - '0');
        if (two <= groups) {
          number = two;
          used = 2;
        }
      }
      i += used;
    } else if (next == '{') {
      const size_t close = replacement.find('}', i + 2);
      // Without a closing brace the "$" is literal and the rest is copied as ordinary text.
      if (close == std::string_view::npos) {
        out.push_back(c);
        continue;
      }
      const std::string_view ref = replacement.substr(i + 2, close - i - 2);
      if (!ref.empty() && std::all_of(ref.begin(), ref.end(), [](char d) {
            return std::isdigit(static_cast<unsigned char>(d));
          })) {
        // The cap of three digits keeps std::stoi within range; a longer number counts as a
        // missing group.
        number = ref.size() <= 3 ? std::stoi(std::string(ref)) : -1;
      } else {
        number = rx.GroupNumber(ref);
      }
      i = close;
    } else {
      out.push_back(c);
      continue;
    }
    // Unknown names and "${}" arrive here as -1 from GroupNumber.
    if (number < 0 || number > groups) {
      if (!lenient) return false;
      continue;
    }
    appendGroup(number);
  }
  return true;
}

// Expands one replacement for the match in `ov`; false when it names a group the pattern lacks.
bool Expand(const TThreadRegex& rx, std::string_view text, const PCRE2_SIZE* ov,
            std::string_view replacement, std::string& out) {
  return ExpandReplacementText(
      rx, replacement, false,
      [&](int g) {
        if (ov[2 * g] != PCRE2_UNSET && ov[2 * g + 1] >= ov[2 * g]) {
          out.append(text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
        }
      },
      out);
}

}  // namespace

void TThreadRegex::Create(std::string_view pattern, TRegexOption options) {
  // The error code and offset are dropped: a bad pattern raises nothing and leaves the object
  // invalid, unlike Compile.
  size_t offset = 0;
  Build(pattern, options, offset);
}

int TThreadRegex::Build(std::string_view pattern, TRegexOption options, size_t& errorOffset) {
  // The old expression goes first, and invalid_ is cleared only after code_ is set, so methods
  // that have tested invalid_ may dereference code_.
  code_.reset();
  invalid_ = true;
  initialized_ = true;
  // Malformed bytes in the text do not fail the match; they just match nothing. The pattern itself
  // must still be valid UTF-8.
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (HasOption(options, TRegexOption::IgnoreCase)) flags |= PCRE2_CASELESS;
  // MultiLine changes where ^ and $ match, SingleLine lets the dot match line breaks; the two are
  // independent and may be combined.
  if (HasOption(options, TRegexOption::MultiLine)) flags |= PCRE2_MULTILINE;
  if (HasOption(options, TRegexOption::SingleLine)) flags |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(Subject(pattern), pattern.size(), flags, &error, &offset, nullptr);
  if (code == nullptr) {
    errorOffset = offset;
    return error;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
  auto compiled = std::make_shared<Compiled>();
  compiled->code = code;
  // PCRE2 takes this as a match option, not a compile option, so it is stored here and applied by
  // RunOnce.
  compiled->notEmpty = HasOption(options, TRegexOption::NotEmpty);
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &compiled->groups);
  code_ = std::move(compiled);
  invalid_ = false;
  return 0;
}

TThreadRegex TThreadRegex::Compile(std::string_view pattern, TRegexOption options) {
  TThreadRegex rx;
  size_t offset = 0;
  const int error = rx.Build(pattern, options, offset);
  if (rx.Invalid()) {
    PCRE2_UCHAR message[256] = {};
    pcre2_get_error_message(error, message, sizeof message);
    throw VeqRulesException("Invalid regular expression '" + std::string(pattern) +
                            "': " + reinterpret_cast<const char*>(message) + " at offset " +
                            std::to_string(offset));
  }
  return rx;
}

int TThreadRegex::GroupCount() const noexcept {
  return code_ ? static_cast<int>(code_->groups) : 0;
}

int TThreadRegex::GroupNumber(std::string_view name) const noexcept {
  if (!code_ || name.empty()) return -1;
  uint32_t count = 0;
  uint32_t entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code_->code, PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(code_->code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(code_->code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < count; ++i) {
    // An entry is the group number in two bytes, high byte first, then the zero-terminated name:
    // 0x00 0x03 "year" is group 3.
    PCRE2_SPTR entry = table + static_cast<size_t>(i) * entrySize;
    const std::string_view entryName(reinterpret_cast<const char*>(entry + 2));
    if (entryName == name) return (entry[0] << 8) | entry[1];
  }
  return -1;
}

bool TThreadRegex::IsMatch(std::string_view text) const noexcept {
  if (invalid_) return false;
  return RunOnce(*code_, text, 0, 0).Found();
}

TRegexMatch TThreadRegex::Match(std::string_view text) const {
  if (invalid_) return {};
  MatchRun run = RunOnce(*code_, text, 0, 0);
  if (!run.Found() || run.ovector[1] < run.ovector[0]) return {};
  return MakeMatch(text, run.ovector, code_->groups);
}

std::vector<TRegexMatch> TThreadRegex::Matches(std::string_view text) const {
  std::vector<TRegexMatch> result;
  if (invalid_) return result;
  const bool ok = ForEachMatch(*code_, text, [&](const PCRE2_SIZE* ov) {
    result.push_back(MakeMatch(text, ov, code_->groups));
    return true;
  });
  // A failure midway discards the matches already found, so callers get a complete list or an
  // empty one.
  if (!ok) result.clear();
  return result;
}

std::string TThreadRegex::Replace(std::string_view text, std::string_view replacement) const {
  return ReplaceCount(text, replacement, -1);
}

std::string TThreadRegex::ReplaceCount(std::string_view text, std::string_view replacement,
                                       int count) const {
  if (invalid_ || count == 0) return std::string(text);
  std::string out;
  size_t copied = 0;
  int done = 0;
  // Tells a replacement that names a missing group from a normal stop at `count`.
  bool expanded = true;
  const bool ok = ForEachMatch(*code_, text, [&](const PCRE2_SIZE* ov) {
    out.append(text.substr(copied, ov[0] - copied));
    if (!Expand(*this, text, ov, replacement, out)) {
      expanded = false;
      return false;
    }
    copied = ov[1];
    // A negative count means no limit. With "-" replaced by "+" and a count of 1, "a-b-c" stops
    // after the first match with copied at 2, and the tail "b-c" makes "a+b-c".
    return count < 0 || ++done < count;
  });
  if (!ok || !expanded) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string TThreadRegex::ExpandReplacement(const TRegexMatch& match,
                                            std::string_view replacement) const {
  std::string out;
  ExpandReplacementText(
      *this, replacement, true,
      [&](int g) {
        // Works on the copied group texts, so it needs no live ovector. Unset groups, and numbers
        // beyond the match's own list, write nothing.
        if (static_cast<size_t>(g) < match.Groups.size() && match.Groups[g].Success) {
          out.append(match.Groups[g].Value);
        }
      },
      out);
  return out;
}

std::string TThreadRegex::ReplaceWith(std::string_view text,
                                      const TMatchEvaluatorProc& evaluator) const {
  if (invalid_ || !evaluator) return std::string(text);
  std::string out;
  size_t copied = 0;
  const bool ok = ForEachMatch(*code_, text, [&](const PCRE2_SIZE* ov) {
    // The evaluator may match other expressions on this thread, which reuses `ov`.
    const TRegexMatch match = MakeMatch(text, ov, code_->groups);
    out.append(text.substr(copied, match.Index - copied));
    copied = match.Index + match.Length;
    // The evaluator's result goes in literally, with no "$" expansion.
    out.append(evaluator(match));
    return true;
  });
  // The evaluator may already have run for earlier matches when a limit discards the result.
  if (!ok) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> TThreadRegex::Split(std::string_view text) const {
  std::vector<std::string> pieces;
  if (invalid_) return {std::string(text)};
  size_t copied = 0;
  const bool ok = ForEachMatch(*code_, text, [&](const PCRE2_SIZE* ov) {
    // Empty matches split too: an empty pattern on "ab" gives "", "a", "b", "".
    pieces.emplace_back(text.substr(copied, ov[0] - copied));
    copied = ov[1];
    return true;
  });
  if (!ok) return {std::string(text)};
  // The tail is added even when empty, so there is at least one piece, and "a," split at "," gives
  // "a" and "".
  pieces.emplace_back(text.substr(copied));
  return pieces;
}

}  // namespace veq
