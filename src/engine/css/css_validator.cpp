/*
 * Checks selector lists and declaration blocks token by token, with two small state classes that
 * share a base holding the source view and the growing result. Validate feeds the tokens of
 * TokenizeExtended to OnToken; a false return calls stop, and Finish then moves the result out, so
 * one state object serves one text. The selector state remembers earlier tokens and a stack of
 * open brackets, because the meaning of a name depends on what stands before it, while the
 * declaration state judges each token alone. Validity and the extended mark are set separately, so
 * a rejected text can still carry the mark.
 */
#include "engine/css/css_validator.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "engine/css/css_extended_tokenizer.h"
#include "engine/css/css_ident_decoder.h"
#include "engine/css/css_token_type.h"
#include "foundation/text/text_case.h"

namespace veq {
namespace {

// Names stand without the colon and the "(", as CheckPseudoClass looks them up. "-abp-has" marks
// the result by itself, so it does not take part in the ":has(" depth count.
constexpr std::array<std::string_view, 14> kExtendedOnlyPseudoClasses = {"-abp-contains",
                                                                         "-abp-has",
                                                                         "contains",
                                                                         "has-text",
                                                                         "if-not",
                                                                         "matches-attr",
                                                                         "matches-css",
                                                                         "matches-css-after",
                                                                         "matches-css-before",
                                                                         "matches-property",
                                                                         "nth-ancestor",
                                                                         "remove",
                                                                         "upward",
                                                                         "xpath"};

// Standard pseudo-classes that the extended engine also implements.
constexpr std::array<std::string_view, 3> kStandardAndExtendedPseudoClasses = {"has", "is", "not"};

// Consulted last, after the two lists above; a name in none of the three is an error. The stated
// size must equal the number of names: a larger one would leave empty views at the end, and
// IsAmong would then accept an empty name.
constexpr std::array<std::string_view, 34> kStandardPseudoClasses = {
    "active",           "checked",       "disabled",   "empty",        "enabled",
    "first-child",      "first-of-type", "focus",      "has",          "hover",
    "in-range",         "invalid",       "is",         "lang",         "last-child",
    "last-of-type",     "link",          "not",        "nth-child",    "nth-last-child",
    "nth-last-of-type", "nth-of-type",   "only-child", "only-of-type", "optional",
    "out-of-range",     "read-only",     "read-write", "required",     "root",
    "target",           "valid",         "visited",    "where"};

constexpr std::array<std::string_view, 6> kExtendedAttributeSelectors = {
    "-ext-contains",          "-ext-has",
    "-ext-has-text",          "-ext-matches-css",
    "-ext-matches-css-after", "-ext-matches-css-before"};

// Value functions that make the page fetch an address.
constexpr std::array<std::string_view, 6> kForbiddenValueFunctions = {
    "-webkit-cross-fade", "cross-fade", "image", "-webkit-image-set", "image-set", "url"};

// Compares exactly, so ASCII case counts here, unlike in IsForbiddenValueFunction.
template <std::size_t N>
bool IsAmong(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// CSS function names match without regard to ASCII case, as browsers read them.
bool IsForbiddenValueFunction(std::string_view name) {
  return std::any_of(
      kForbiddenValueFunctions.begin(), kForbiddenValueFunctions.end(),
      [name](std::string_view forbidden) { return EqualsIgnoreAsciiCase(name, forbidden); });
}

// A character that starts or is a token the selector check looks at (or an escape).
bool IsCheckedSelectorChar(char c) {
  switch (c) {
    case ':':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '\\':
      return true;
    default:
      return false;
  }
}

// A function token already contains its "(", so ":not(a)" opens its bracket with the function
// token and no separate parenthesis token follows.
bool IsOpeningPair(TTokenType type) {
  return type == TTokenType::ttFunction || type == TTokenType::ttOpenParenthesis ||
         type == TTokenType::ttOpenSquareBracket;
}

// Meant for types that IsOpeningPair accepts; whatever is not a square bracket is taken to close
// with ")".
TTokenType ClosingBracketOf(TTokenType opening) {
  return opening == TTokenType::ttOpenSquareBracket ? TTokenType::ttCloseSquareBracket
                                                    : TTokenType::ttCloseParenthesis;
}

// Needs a function token's text, which is never empty: "url(" gives "url". The result is a view
// into the source.
std::string_view FunctionName(std::string_view functionToken) {
  functionToken.remove_suffix(1);  // "("
  return functionToken;
}

// Base of the two validators: the text, the result under construction and the first error.
class TValidatorState {
 public:
  explicit TValidatorState(std::string_view source) : FSource(source) {}

 protected:
  std::string_view TextOf(std::size_t start, std::size_t end) const {
    return FSource.substr(start, end - start);
  }
  // Returns false so that a check can fail and leave in one statement. IsExtendedCss keeps the
  // value it had.
  bool Fail(std::string message) {
    FResult.Valid = false;
    FResult.ErrorMessage = std::move(message);
    return false;
  }

  std::string_view FSource;
  TCssValidationResult FResult;
};

class TSelectorListValidatorState : public TValidatorState {
 public:
  using TValidatorState::TValidatorState;

  // False at the first error.
  bool OnToken(TTokenType type, std::size_t start, std::size_t end) {
    // The check must run before FPrev and FPrevNonWs move on to this token, and before
    // CheckBrackets, which reads the FPendingHas it sets.
    if (!CheckToken(type, start, end)) return false;
    // In "a::before:hover" the second colon sets the flag, so "before" is not looked up; the third
    // follows an ident and clears it, so "hover" is.
    if (type == TTokenType::ttColon) FAfterDoubleColon = FHasPrev && FPrev == TTokenType::ttColon;
    FHasPrev = true;
    FPrev = type;
    if (type != TTokenType::ttWhitespace) {
      FHasPrevNonWs = true;
      FPrevNonWs = type;
    }
    return CheckBrackets(type);
  }

  TCssValidationResult Finish() {
    // The Valid test keeps the first error from being overwritten when the run stopped with
    // brackets still open. Otherwise the innermost open bracket is named: "[a" misses its "]".
    if (FResult.Valid && !FBrackets.empty()) {
      Fail(ExpectedButGotMessage(TokenTypeDisplayName(ClosingBracketOf(FBrackets.back().Type)),
                                 "end of input"));
    }
    return std::move(FResult);
  }

 private:
  struct TBracketEntry {
    TTokenType Type;
    bool OpensHas;
  };

  bool CheckToken(TTokenType type, std::size_t start, std::size_t end) {
    const bool isName = type == TTokenType::ttIdent || type == TTokenType::ttFunction;
    if (isName && FHasPrev && FPrev == TTokenType::ttColon && !FAfterDoubleColon) {
      return CheckPseudoClass(type, start, end);
    }
    // Whitespace after "[" is passed over, so "[ -ext-has" is checked too. An ident after "=" is a
    // value and is not.
    if (type == TTokenType::ttIdent && FHasPrevNonWs &&
        FPrevNonWs == TTokenType::ttOpenSquareBracket) {
      return CheckAttribute(TextOf(start, end));
    }
    if (type == TTokenType::ttOpenCurlyBracket || type == TTokenType::ttCloseCurlyBracket) {
      return Fail("Curly brackets are not allowed in selector lists");
    }
    if (type == TTokenType::ttComment) return Fail("Comments are not allowed in selector lists");
    return true;
  }

  bool CheckPseudoClass(TTokenType type, std::size_t start, std::size_t end) {
    const bool isFunction = type == TTokenType::ttFunction;
    std::string_view text = TextOf(start, end);
    const std::string name = DecodeIdent(isFunction ? FunctionName(text) : text);
    if (IsAmong(kExtendedOnlyPseudoClasses, name)) {
      FResult.IsExtendedCss = true;
    } else if (IsAmong(kStandardAndExtendedPseudoClasses, name)) {
      // Only a :has() inside another :has() needs the extended engine.
      if (isFunction && name == "has") {
        FPendingHas = true;
        // ":has(:has(a))" reaches depth 2 and is marked; in ":has(a):has(b)" the first ")" brings
        // the depth back to 0, so it stays at 1 and unmarked.
        if (++FHasDepth > 1) FResult.IsExtendedCss = true;
      }
    } else if (!IsAmong(kStandardPseudoClasses, name)) {
      return Fail("Unsupported pseudo-class: ':" + name + "'");
    }
    if (!isFunction) FPendingHas = false;
    return true;
  }

  bool CheckAttribute(std::string_view attribute) {
    if (!attribute.starts_with("-ext-")) return true;
    // Set before the lookup, so an unknown "-ext-" name fails with the mark on.
    FResult.IsExtendedCss = true;
    if (IsAmong(kExtendedAttributeSelectors, attribute)) return true;
    return Fail("Unsupported Extended CSS attribute selector: '" + std::string(attribute) + "'");
  }

  bool CheckBrackets(TTokenType type) {
    if (IsOpeningPair(type)) {
      // The entry remembers whether it opened a ":has(", and the flag is cleared so that a bracket
      // nested inside does not inherit it.
      FBrackets.push_back({type, FPendingHas});
      FPendingHas = false;
      return true;
    }
    if (type != TTokenType::ttCloseParenthesis && type != TTokenType::ttCloseSquareBracket) {
      return true;
    }
    if (FBrackets.empty()) return Fail(ExpectedButGotMessage("unknown", TokenTypeName(type)));
    const TTokenType needed = ClosingBracketOf(FBrackets.back().Type);
    if (needed != type) {
      return Fail(ExpectedButGotMessage(TokenTypeDisplayName(needed), TokenTypeName(type)));
    }
    // Only the ")" of a ":has(" lowers the depth: in ":has(:is(a) b)" the first ")" leaves it at
    // 1.
    if (FBrackets.back().OpensHas) --FHasDepth;
    FBrackets.pop_back();
    return true;
  }

  // After "::" the pseudo-element name, and all up to the next colon, goes unchecked.
  bool FAfterDoubleColon = false;
  bool FHasPrev = false;
  // Holds a real token only once FHasPrev is true; the same goes for FPrevNonWs and FHasPrevNonWs.
  TTokenType FPrev = TTokenType::ttEof;
  bool FHasPrevNonWs = false;
  TTokenType FPrevNonWs = TTokenType::ttEof;
  int FHasDepth = 0;         // open ":has(" functions
  bool FPendingHas = false;  // the function token just seen is ":has("
  std::vector<TBracketEntry> FBrackets;
};

class TDeclarationListValidatorState : public TValidatorState {
 public:
  using TValidatorState::TValidatorState;

  // False at the first error.
  bool OnToken(TTokenType type, std::size_t start, std::size_t end) {
    const std::string_view text = TextOf(start, end);
    switch (type) {
      case TTokenType::ttIdent:
        if (text.size() == 6 && DecodeIdent(text) == "remove") FResult.IsExtendedCss = true;
        return true;
      case TTokenType::ttFunction: {
        const std::string name = DecodeIdent(FunctionName(text));
        if (IsForbiddenValueFunction(name)) return Fail("Using '" + name + "()' is not allowed");
        return true;
      }
      // An unquoted address makes url(a.png) a single URL token, or a bad one when malformed;
      // url("a.png") comes as a function token and is refused by name above.
      case TTokenType::ttUrl:
      case TTokenType::ttBadUrl:
        return Fail("Using 'url()' is not allowed");
      case TTokenType::ttComment:
        return Fail("Comments are not allowed in declaration lists");
      default:
        return true;
    }
  }

  TCssValidationResult Finish() { return std::move(FResult); }
};

// TState needs a constructor from the source, an OnToken that returns false to end the run, and a
// Finish.
template <typename TState>
TCssValidationResult Validate(std::string_view source) {
  TState state(source);
  TokenizeExtended(
      source, [&state](TTokenType type, std::size_t start, std::size_t end, const TStopProc& stop) {
        if (!state.OnToken(type, start, end)) stop();
      });
  return state.Finish();
}

}  // namespace

TCssValidationResult TCssValidator::ValidateSelectorList(std::string_view selectorList) {
  // Without these characters no token can be checked (pseudo-classes, attributes, brackets,
  // curly brackets, comments): most lists' selectors are plain classes and ids, and this spares
  // the build a tokenizer pass for each.
  if (std::none_of(selectorList.begin(), selectorList.end(), IsCheckedSelectorChar)) return {};
  return Validate<TSelectorListValidatorState>(selectorList);
}

// No character test comes first, because a plain ident such as "remove" already changes the
// result.
TCssValidationResult TCssValidator::ValidateDeclarationList(std::string_view declarationList) {
  return Validate<TDeclarationListValidatorState>(declarationList);
}

}  // namespace veq
