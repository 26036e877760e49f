// Throughput of the CSS tokenizer and the checks built on it, from 64 KiB to 1 MiB of input.
// Each family reports its fitted complexity: the tokenizer must stay linear for ordinary CSS and
// for the shapes that would make a careless tokenizer rescan its input.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/css/css_balancing.h"
#include "engine/css/css_extended_tokenizer.h"
#include "engine/css/css_validator.h"
#include "foundation/exceptions.h"

namespace veq {
namespace {

// Builds CSS-like text of an exact size from a short repeated pattern, then times a tokenizer or a
// validator over the whole of it. A shape fixes the pattern and the benchmark argument fixes the
// length; the text is made before the timed loop, so only the call under test is measured. After
// the loop each benchmark hands its byte count to one shared step, which yields both the
// throughput and the size used for the linear fit. The shapes are views of string literals, so
// they can be copied freely into the registered benchmarks.
struct Shape {
  std::string_view prefix;
  std::string_view unit;  // repeated up to the size
};

constexpr Shape kSelectors = {"",
                              "div.ad-banner > a[href^=\"http\"]:not(.x), #main .s:has(> img), "};
constexpr Shape kExtended = {"", "div:contains(buy (now)) a:xpath(//div[@id=\"a\"]) p:upward(2), "};
constexpr Shape kDeclarations = {"",
                                 "color: red !important; width: calc(100% - 2px); top: 1e3px; "};
constexpr Shape kEscapes = {"", "\\31 a\\g12 x\\41bc\\. "};
constexpr Shape kUrls = {"", "url(a.png) url( b c) url('d') "};
// Each star is followed by "a", never by a slash, so the comment stays open to the end of the
// text.
constexpr Shape kUnterminatedComment = {"/*", "a*"};
// The backslash escapes the quote after it, so none of the repeated quotes closes the string.
constexpr Shape kUnterminatedString = {"'", "a\\'"};
constexpr Shape kUnterminatedUrl = {"url(", "a"};
constexpr Shape kUnclosedRawArgument = {"a:contains(", "x("};
// Nothing is ever closed: at 65,536 bytes this is 65,536 opening brackets in a row.
constexpr Shape kNesting = {"", "(["};
// Mixes two-byte and four-byte UTF-8 sequences with 0xFF, a byte that is never valid in UTF-8.
constexpr Shape kNonAscii = {"", "caf\xC3\xA9 \xF0\x9F\x98\x80\xFF "};

std::string MakeInput(const Shape& shape, std::size_t size) {
  std::string text(shape.prefix);
  while (text.size() < size) text += shape.unit;
  // The last unit may overshoot, so the text is cut to the exact size, even inside a character:
  // 65,536 bytes of kNonAscii are 5,461 units of 12 bytes and then "caf" with the first byte of
  // the next letter.
  text.resize(size);
  return text;
}

void Finish(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  // Complexity() fits the times against this value, so it must be the input's length in bytes.
  state.SetComplexityN(static_cast<std::int64_t>(size));
}

void BM_TokenizeExtended(benchmark::State& state, Shape shape) {
  const std::string input = MakeInput(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t tokens = 0;
    TokenizeExtended(input,
                     [&](TTokenType, std::size_t, std::size_t, const TStopProc&) { ++tokens; });
    benchmark::DoNotOptimize(tokens);
  }
  Finish(state, input.size());
}

void BM_TokenizeWithBalancedPairs(benchmark::State& state, Shape shape) {
  const std::string input = MakeInput(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Declared outside the try, so the depth reached before an exception is still there to be
    // consumed.
    int deepest = 0;
    try {
      TokenizeWithBalancedPairs(
          input, [&](TTokenType, std::size_t, std::size_t, int balance, const TStopProc&) {
            deepest = std::max(deepest, balance);
          });
    } catch (const VeqRulesException&) {
      // Unbalanced inputs end in an error after the whole text has been read.
    }
    benchmark::DoNotOptimize(deepest);
  }
  Finish(state, input.size());
}

void BM_ValidateSelectorList(benchmark::State& state, Shape shape) {
  const std::string input = MakeInput(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TCssValidator::ValidateSelectorList(input));
  Finish(state, input.size());
}

void BM_ValidateDeclarationList(benchmark::State& state, Shape shape) {
  const std::string input = MakeInput(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(TCssValidator::ValidateDeclarationList(input));
  Finish(state, input.size());
}

// The shape's name serves twice, as the label in the benchmark's name and as the argument passed.
// The sizes are 65,536, 262,144 and 1,048,576 bytes; linear code takes about four times as long at
// each step, and other growth shows as a larger RMS beside the fit.
#define VEQ_CSS_BENCH(function, shape)      \
  BENCHMARK_CAPTURE(function, shape, shape) \
      ->RangeMultiplier(4)                  \
      ->Range(64 << 10, 1 << 20)            \
      ->Unit(benchmark::kMicrosecond)       \
      ->Complexity(benchmark::oN)

VEQ_CSS_BENCH(BM_TokenizeExtended, kSelectors);
VEQ_CSS_BENCH(BM_TokenizeExtended, kExtended);
VEQ_CSS_BENCH(BM_TokenizeExtended, kDeclarations);
VEQ_CSS_BENCH(BM_TokenizeExtended, kEscapes);
VEQ_CSS_BENCH(BM_TokenizeExtended, kUrls);
VEQ_CSS_BENCH(BM_TokenizeExtended, kUnterminatedComment);
VEQ_CSS_BENCH(BM_TokenizeExtended, kUnterminatedString);
VEQ_CSS_BENCH(BM_TokenizeExtended, kUnterminatedUrl);
VEQ_CSS_BENCH(BM_TokenizeExtended, kUnclosedRawArgument);
VEQ_CSS_BENCH(BM_TokenizeExtended, kNesting);
VEQ_CSS_BENCH(BM_TokenizeExtended, kNonAscii);
VEQ_CSS_BENCH(BM_TokenizeWithBalancedPairs, kSelectors);
VEQ_CSS_BENCH(BM_TokenizeWithBalancedPairs, kNesting);
VEQ_CSS_BENCH(BM_ValidateSelectorList, kSelectors);
VEQ_CSS_BENCH(BM_ValidateSelectorList, kExtended);
VEQ_CSS_BENCH(BM_ValidateDeclarationList, kDeclarations);

}  // namespace
}  // namespace veq

BENCHMARK_MAIN();
