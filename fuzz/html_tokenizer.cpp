// The HTML scanner against a second reading of the same bytes: the reference tokenizer, the
// standard's states written out one byte at a time (reference_html_tokenizer.h). Both start in
// the text state the input picks, switch no state after a start tag, and must agree on every tag,
// comment and doctype: where it begins and ends, and of a tag its kind, self-closing flag, name
// and attributes in order (names as a browser reads them from a UTF-8 page, so the same ones
// count as duplicates, long ones kept short as the scanner keeps them, and after a meta tag
// names another encoding only where the reference's are all ASCII; values where they are ASCII,
// which the scanner keeps as they are, others it decodes in the page encoding). Input: one byte
// that picks the state (low three bits) and the last start tag (the rest), then the body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/reference_html_tokenizer.h"
#include "tests/http/html/scanned_tokens.h"

namespace {

using namespace veq;
using fuzz::Require;
using fuzz::TReferenceState;
using fuzz::TReferenceToken;
using fuzz::TReferenceTokenizer;
using test::TScannedToken;

// A name as the scanner keeps it: one longer than its bound shortened (bytes that are not UTF-8
// take three bytes each once decoded, so a short input makes such names).
std::string Kept(std::string name) {
  if (name.size() > TParsingContext::kMaxNameBytes) TParsingContext::ShortenName(name);
  return name;
}

bool Ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void CheckSame(const TScannedToken& mine, const TReferenceToken& theirs) {
  const bool tag =
      theirs.Kind == TReferenceToken::StartTag || theirs.Kind == TReferenceToken::EndTag;
  const TScannedToken::TKind kind =
      theirs.Kind == TReferenceToken::StartTag  ? TScannedToken::StartTag
      : theirs.Kind == TReferenceToken::EndTag  ? TScannedToken::EndTag
      : theirs.Kind == TReferenceToken::Comment ? TScannedToken::Comment
                                                : TScannedToken::Doctype;
  Require(mine.Kind == kind, "the same kind of markup");
  Require(mine.Start == static_cast<std::int32_t>(theirs.Start) &&
              mine.End == static_cast<std::int32_t>(theirs.End),
          "markup begins and ends where the reference has it");
  if (!tag) return;
  bool ascii = Ascii(theirs.Name);
  for (const auto& [name, value] : theirs.Attributes) ascii = ascii && Ascii(name);
  if (!mine.Utf8 && !ascii) return;  // the reference reads UTF-8 only
  Require(mine.Name == Kept(theirs.Name), "the same tag name");
  Require(mine.SelfClosing == theirs.SelfClosing, "the same self-closing flag");
  if (theirs.Kind == TReferenceToken::EndTag) return;
  Require(mine.Attributes.size() == theirs.Attributes.size(), "as many attributes");
  for (std::size_t i = 0; i < mine.Attributes.size(); ++i) {
    const auto& [name, value] = theirs.Attributes[i];
    Require(mine.Attributes[i].first == Kept(name), "the same attribute name");
    Require(!Ascii(value) || mine.Attributes[i].second == value, "the same attribute value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const TTextState kStates[] = {TTextState::Data, TTextState::RcData, TTextState::RawText,
                                       TTextState::ScriptData, TTextState::PlainText};
  static const TReferenceState kReferenceStates[] = {
      TReferenceState::Data, TReferenceState::RcData, TReferenceState::RawText,
      TReferenceState::ScriptData, TReferenceState::PlainText};
  static const char* const kLastTags[] = {"", "title", "script", "xmp", "textarea"};
  const std::size_t state = (data[0] & 7u) % 5;
  const std::string lastTag = kLastTags[(data[0] >> 3) % 5];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<TScannedToken> mine;
  for (TScannedToken& token : test::ScanTokens(body, kStates[state], lastTag)) {
    if (token.Kind != TScannedToken::Character) mine.push_back(std::move(token));
  }
  const std::vector<TReferenceToken> theirs =
      TReferenceTokenizer::Read(body, kReferenceStates[state], lastTag, false);
  Require(mine.size() == theirs.size(), "as many tags, comments and doctypes as the reference");
  for (std::size_t i = 0; i < mine.size(); ++i) CheckSame(mine[i], theirs[i]);
  return 0;
}
