// The 27 core functions of XPath 1.0. Strings are measured and indexed in UTF-16 code units;
// a character outside the BMP counts two and is never split.

#include <cmath>
#include <limits>
#include <unordered_map>

#include "foundation/text/text_encoding.h"
#include "rules/xpath/xpath_error.h"
#include "rules/xpath/xpath_evaluation.h"
#include "rules/xpath/xpath_tree.h"

namespace veq {
namespace {

// The values index kSignatures and select the case in TXFunctionCall::Evaluate, so a new entry
// must take the same position in the table.
enum Function {
  kLast,
  kPosition,
  kCount,
  kId,
  kLocalName,
  kNamespaceUri,
  kName,
  kString,
  kConcat,
  kStartsWith,
  kContains,
  kSubstringBefore,
  kSubstringAfter,
  kSubstring,
  kStringLength,
  kNormalizeSpace,
  kTranslate,
  kBoolean,
  kNot,
  kTrue,
  kFalse,
  kLang,
  kNumber,
  kSum,
  kFloor,
  kCeiling,
  kRound,
};

// The accepted argument counts, both ends included, and the parameter list quoted in the error
// when a call falls outside them.
struct Signature {
  const char* text;
  std::size_t min;
  std::size_t max;
};

// No upper bound: the check against max can never fail.
constexpr std::size_t kMany = std::numeric_limits<std::size_t>::max();

constexpr Signature kSignatures[] = {
    {"()", 0, 0},                               // last
    {"()", 0, 0},                               // position
    {"(node-set)", 1, 1},                       // count
    {"(object)", 1, 1},                         // id
    {"(node-set?)", 0, 1},                      // local-name
    {"(node-set?)", 0, 1},                      // namespace-uri
    {"(node-set?)", 0, 1},                      // name
    {"(object?)", 0, 1},                        // string
    {"(string, string[, string]*)", 2, kMany},  // concat
    {"(string, string)", 2, 2},                 // starts-with
    {"(string, string)", 2, 2},                 // contains
    {"(string, string)", 2, 2},                 // substring-before
    {"(string, string)", 2, 2},                 // substring-after
    {"(string, number, number?)", 2, 3},        // substring
    {"(string?)", 0, 1},                        // string-length
    {"(string?)", 0, 1},                        // normalize-space
    {"(string, string, string)", 3, 3},         // translate
    {"(object)", 1, 1},                         // boolean
    {"(object)", 1, 1},                         // not
    {"()", 0, 0},                               // true
    {"()", 0, 0},                               // false
    {"(string)", 1, 1},                         // lang
    {"(object?)", 0, 1},                        // number
    {"(node-set)", 1, 1},                       // sum
    {"(number)", 1, 1},                         // floor
    {"(number)", 1, 1},                         // ceiling
    {"(number)", 1, 1},                         // round
};

// One character of UTF-8 text: its code point and byte length (an invalid byte is U+FFFD).
struct Char {
  char32_t cp;
  std::size_t length;
};

// Never returns length 0, so loops that advance by it always end, even on invalid UTF-8. The index
// must lie inside the text.
Char CharAt(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  const std::size_t length = DecodeUtf8(s, i, cp);
  return length == 0 ? Char{0xFFFD, 1} : Char{cp, length};
}

std::size_t Utf16Units(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }

// Halves go towards positive infinity, as XPath asks: 2.5 gives 3 and -2.5 gives -2, where
// std::round would give -3. NaN and the infinities come back unchanged.
double Round(double x) {
  if (std::isnan(x) || std::isinf(x)) return x;
  const double low = std::floor(x);
  return x - low >= 0.5 ? low + 1 : low;
}

// Keeps the characters whose first UTF-16 unit lies in [first, end), counted from 1. For "12345",
// start 1.5 and length 2.6 the bounds are 2 and 2 + 3 = 5, which gives "234". With toEnd set,
// length is ignored.
std::string Substring(std::string_view s, double start, double length, bool toEnd) {
  const double first = Round(start);
  const double end = toEnd ? std::numeric_limits<double>::infinity() : first + Round(length);
  // An infinite start with an opposite infinite length also ends here, since their sum is NaN.
  if (std::isnan(first) || std::isnan(end)) return {};
  std::string out;
  double position = 1;
  for (std::size_t i = 0; i < s.size();) {
    const Char c = CharAt(s, i);
    if (position >= first && position < end) out.append(s.substr(i, c.length));
    // A character outside the BMP at position 1 puts the next one at 3; a start of 2 therefore
    // skips the first character whole.
    position += static_cast<double>(Utf16Units(c.cp));
    i += c.length;
  }
  return out;
}

// Collapses each run of white space to one space and trims both ends: "  a  b " gives "a b".
std::string NormalizeSpace(std::string_view s) {
  std::string out;
  bool pendingSpace = false;
  for (char c : s) {
    if (IsXPathSpace(c)) {
      // A run before the first kept character leaves this false, which drops leading space. A
      // trailing run sets it, but no later character comes to write the space out.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out.push_back(' ');
    pendingSpace = false;
    out.push_back(c);
  }
  return out;
}

// Replaces each character of `s` found in `from` by the one at the same position in `to`, and
// drops it when `to` is too short. "--aaa--" with "abc-" and "ABC" gives "AAA": "-" has position
// 3, past the end.
std::string Translate(std::string_view s, std::string_view from, std::string_view to) {
  // Positions count UTF-16 units, so a character outside the BMP takes two of them.
  std::unordered_map<char32_t, std::size_t> position;
  std::size_t unit = 0;
  for (std::size_t i = 0; i < from.size();) {
    const Char c = CharAt(from, i);
    // When a character occurs twice in `from`, its first position counts.
    position.try_emplace(c.cp, unit);
    unit += Utf16Units(c.cp);
    i += c.length;
  }
  std::vector<char32_t> replacement;  // per UTF-16 unit of `to`
  for (std::size_t i = 0; i < to.size();) {
    const Char c = CharAt(to, i);
    // Both units of a character outside the BMP hold the whole code point, so either position
    // yields a complete character and never half of one.
    replacement.insert(replacement.end(), Utf16Units(c.cp), c.cp);
    i += c.length;
  }
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const Char c = CharAt(s, i);
    const auto it = position.find(c.cp);
    if (it == position.end()) {
      // Copies the source bytes rather than encoding the code point again, so an invalid byte
      // passes through unchanged.
      out.append(s.substr(i, c.length));
    } else if (it->second < replacement.size()) {
      AppendUtf8(out, replacement[it->second]);
    }
    i += c.length;
  }
  return out;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded; other bytes must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// The nearest element with an xml:lang attribute, from the context outwards, decides alone: a
// mismatch there returns false without a look at outer elements.
bool Lang(const TXNode& context, std::string_view wanted) {
  // ParentOrOwner, unlike Parent, lets an attribute or namespace node as context reach its
  // element.
  for (TXNode n = context; n; n = TXDom::ParentOrOwner(n)) {
    if (TXDom::Kind(n) != TXNodeKind::Element) continue;
    for (TXNode a = TXDom::FirstAttribute(n); a; a = TXDom::NextAttribute(a)) {
      if (TXDom::Name(a) != "xml:lang") continue;
      const std::string_view lang = TXDom::Value(a);
      if (EqualsIgnoringAsciiCase(lang, wanted)) return true;
      // A longer tag matches only where a subtag begins: "en" accepts "en-US" but not "eng".
      return lang.size() > wanted.size() && lang[wanted.size()] == '-' &&
             EqualsIgnoringAsciiCase(lang.substr(0, wanted.size()), wanted);
    }
  }
  return false;
}

// Only element and attribute names are cut at the colon: "p:item" gives "item". The view points at
// the node's own name and must not outlive it.
std::string_view LocalName(const TXNode& n) {
  const TXNodeKind kind = TXDom::Kind(n);
  const std::string_view name = TXDom::Name(n);
  if (kind == TXNodeKind::Element || kind == TXNodeKind::Attribute) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }
  return name;  // a target, a prefix or ""
}

// The tokens are views into `s`, so the text must outlive them. Runs of space and space at either
// end give no empty tokens.
std::vector<std::string_view> SplitAtSpace(std::string_view s) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsXPathSpace(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !IsXPathSpace(s[i])) ++i;
    if (i > start) tokens.push_back(s.substr(start, i - start));
  }
  return tokens;
}

// Finds the elements whose ids are listed in the argument. A node-set contributes the string-value
// of each node, joined by spaces, so one node may name several ids; any other value is split as
// one string.
std::vector<TXNode> Id(const IXValue& argument, const EvaluationContext& context) {
  std::string text;
  if (argument.GetKind() == TXValueKind::NodeSet) {
    for (const TXNode& n : argument.AsNodeSet().Sorted()) {
      if (!text.empty()) text.push_back(' ');
      text += context.evaluation.StringValue(n);
    }
  } else {
    text = argument.AsString();
  }
  const std::vector<std::string_view> tokens = SplitAtSpace(text);
  // Without ids the walk over the document is spared.
  if (tokens.empty()) return {};

  std::unordered_map<std::string_view, TXNode> byId;
  const TXNode root = TXDom::Root(context.node);
  for (TXNode n = root; n; n = TXDom::NextInSubtree(n, root, false)) {
    context.evaluation.Charge(1);
    for (TXNode a = TXDom::FirstAttribute(n); a; a = TXDom::NextAttribute(a)) {
      // An id is an attribute of that local name in no namespace; no DTD is consulted. An
      // attribute "p:id" with `p` bound to a URI does not count.
      if (LocalName(a) == "id" && TXDom::NamespaceUri(a).empty())
        byId.try_emplace(TXDom::Value(a), n);
    }
  }
  // Filled in the order of the tokens, which need not be document order.
  std::vector<TXNode> found;
  for (std::string_view token : tokens) {
    const auto it = byId.find(token);
    if (it != byId.end()) found.push_back(it->second);
  }
  return found;
}

}  // namespace

// Checks the name, then the argument count, and only then evaluates the arguments, all in the
// caller's context. A bad name or count therefore raises when the call is evaluated, before any
// work goes into its arguments.
IXValuePtr TXFunctionCall::Evaluate(const EvaluationContext& context) const {
  if (name.find(':') != std::string::npos) throw EXPathError("Cannot resolve QName " + name);
  if (number < 0) throw EXPathError("Unknown function " + name);
  // `number` must be a value of Function here, as it indexes the table directly.
  const Signature& signature = kSignatures[number];
  if (arguments.size() < signature.min || arguments.size() > signature.max) {
    throw EXPathError("Function " + name + " expects " + signature.text);
  }
  context.evaluation.Charge(1);

  std::vector<IXValuePtr> args;
  args.reserve(arguments.size());
  for (const TXExprPtr& argument : arguments) args.push_back(argument->Evaluate(context));
  // The conversions below accept any kind of value; a node-set is the one type that no other value
  // can be turned into, so it is checked.
  const auto nodeSetArgument = [&](std::size_t i) -> const TXNodeSet& {
    if (args[i]->GetKind() != TXValueKind::NodeSet) {
      throw EXPathError("Function " + name + " expects (node-set)");
    }
    return args[i]->AsNodeSet();
  };
  // The node that local-name, namespace-uri and name describe: none for an empty node-set.
  const auto subject = [&]() -> TXNode {
    if (args.empty()) return context.node;
    const TXNodeSet& nodes = nodeSetArgument(0);
    return nodes.Empty() ? TXNode{} : nodes.First();
  };
  const auto stringArgument = [&](std::size_t i) { return args[i]->AsString(); };
  const auto contextString = [&] { return context.evaluation.StringValue(context.node); };

  switch (number) {
    case kLast:
      return MakeXNumber(static_cast<double>(context.size));
    case kPosition:
      return MakeXNumber(static_cast<double>(context.position));
    case kCount:
      return MakeXNumber(static_cast<double>(nodeSetArgument(0).Count()));
    case kId:
      return MakeXNodeSet(TXNodeSet(context.evaluation, Id(*args[0], context)));
    case kLocalName: {
      const TXNode n = subject();
      return MakeXString(n ? std::string(LocalName(n)) : std::string());
    }
    case kNamespaceUri: {
      const TXNode n = subject();
      return MakeXString(n ? TXDom::NamespaceUri(n) : std::string());
    }
    case kName: {
      const TXNode n = subject();
      return MakeXString(n ? std::string(TXDom::Name(n)) : std::string());
    }
    case kString:
      return MakeXString(args.empty() ? contextString() : stringArgument(0));
    case kConcat: {
      std::string out;
      for (const IXValuePtr& arg : args) out += arg->AsString();
      return MakeXString(std::move(out));
    }
    case kStartsWith:
      // The view covers a temporary string that lives until the end of this statement, so it
      // cannot be kept in a variable.
      return MakeXBoolean(std::string_view(stringArgument(0)).starts_with(stringArgument(1)));
    case kContains:
      return MakeXBoolean(stringArgument(0).find(stringArgument(1)) != std::string::npos);
    case kSubstringBefore: {
      const std::string s = stringArgument(0);
      const std::string part = stringArgument(1);
      // "1999/04/01" with "/" gives "1999"; an empty or absent part gives the empty string.
      const std::size_t at = part.empty() ? std::string::npos : s.find(part);
      return MakeXString(at == std::string::npos ? std::string() : s.substr(0, at));
    }
    case kSubstringAfter: {
      const std::string s = stringArgument(0);
      const std::string part = stringArgument(1);
      const std::size_t at = s.find(part);
      // "1999/04/01" with "/" gives "04/01". An empty part is found at 0 and gives the whole
      // string. The npos test must come first, because adding the size to npos would wrap round.
      return MakeXString(at == std::string::npos ? std::string() : s.substr(at + part.size()));
    }
    case kSubstring:
      // With two arguments the length 0 is only a filler, since toEnd makes Substring ignore it.
      return MakeXString(Substring(stringArgument(0), args[1]->AsNumber(),
                                   args.size() > 2 ? args[2]->AsNumber() : 0, args.size() == 2));
    case kStringLength:
      return MakeXNumber(
          static_cast<double>(Utf16Length(args.empty() ? contextString() : stringArgument(0))));
    case kNormalizeSpace:
      return MakeXString(NormalizeSpace(args.empty() ? contextString() : stringArgument(0)));
    case kTranslate:
      return MakeXString(Translate(stringArgument(0), stringArgument(1), stringArgument(2)));
    case kBoolean:
      return MakeXBoolean(args[0]->AsBoolean());
    case kNot:
      return MakeXBoolean(!args[0]->AsBoolean());
    case kTrue:
      return MakeXBoolean(true);
    case kFalse:
      return MakeXBoolean(false);
    case kLang:
      return MakeXBoolean(Lang(context.node, stringArgument(0)));
    case kNumber:
      // Without an argument the context node's string-value is converted.
      return MakeXNumber(args.empty() ? XPathStringToNumber(contextString()) : args[0]->AsNumber());
    case kSum: {
      const TXNodeSet& nodes = nodeSetArgument(0);
      double sum = 0;
      // The fixed order keeps the result repeatable, as floating-point addition depends on it. One
      // NaN makes the whole sum NaN, and an empty node-set gives 0.
      for (const TXNode& n : nodes.Sorted()) {
        sum += XPathStringToNumber(context.evaluation.StringValue(n));
      }
      return MakeXNumber(sum);
    }
    case kFloor:
      return MakeXNumber(std::floor(args[0]->AsNumber()));
    case kCeiling:
      return MakeXNumber(std::ceil(args[0]->AsNumber()));
    case kRound:
      return MakeXNumber(Round(args[0]->AsNumber()));
    default:
      throw EXPathError("Unknown function " + name);
  }
}

}  // namespace veq
