/*
 * Splits HTML into tags, comments and doctypes with a state machine that looks at one byte per
 * turn. Read sets the starting state, lets Run go through the input and hands over the collected
 * tokens. While a tag is being read its parts gather in one pending tag, which becomes a token
 * only at its closing ">", so a tag that turns out to be text leaves nothing behind. The name of
 * the last finished start tag feeds back into the reading, since it decides which end tag can
 * close a title, style or script text.
 */
#pragma once
// A second reading of HTML for the fuzz targets: the tokenizer states of the HTML standard
// written out one byte at a time, as plainly as the standard has them, with no attempt at speed.
// It reports where each tag, comment and doctype begins and ends and the tags' names,
// attributes and self-closing flags; character references change no boundary and are not
// decoded. Names are read as a browser reads them from a UTF-8 page (each maximal part of an
// invalid sequence and NUL as U+FFFD), so duplicate attributes are the ones a browser drops;
// values keep their bytes. Optionally it switches the text state after a start tag as a browser's
// tree builder does in HTML content (title, textarea, style, xmp, iframe, noembed, noframes,
// noscript, script, plaintext); it knows nothing of SVG or MathML.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veq::fuzz {

// Both offsets count bytes of the input and End is inclusive: "<p>" at the very start has Start 0
// and End 2. A comment or doctype carries only its kind and offsets, and an end tag has no
// attributes and no self-closing flag.
struct TReferenceToken {
  enum TKind { StartTag, EndTag, Comment, Doctype } Kind = StartTag;
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;  // first of each name only
  bool SelfClosing = false;
  std::size_t Start = 0;  // the "<"
  std::size_t End = 0;    // the last byte
};

enum class TReferenceState { Data, RcData, RawText, ScriptData, PlainText };

// Each reader serves one reading: the constructor is private, and Read makes a fresh reader so
// that no state passes from one input to the next.
class TReferenceTokenizer {
 public:
  // `lastStartTag` names the appropriate end tag of a text state the reading starts in.
  static std::vector<TReferenceToken> Read(std::string_view input, TReferenceState initial,
                                           std::string lastStartTag, bool switchStates) {
    TReferenceTokenizer reader(input, switchStates);
    // With an empty name no end tag is appropriate, so a reading that starts in RcData, RawText or
    // ScriptData would then find no end tag that leaves the text.
    reader.last_ = std::move(lastStartTag);
    reader.state_ = initial == TReferenceState::Data         ? kData
                    : initial == TReferenceState::RcData     ? kRcData
                    : initial == TReferenceState::RawText    ? kRawText
                    : initial == TReferenceState::ScriptData ? kScriptData
                                                             : kPlainText;
    reader.Run();
    // A member is not moved on return by itself, so std::move saves copying the whole list.
    return std::move(reader.tokens_);
  }

 private:
  // The kText states serve both kRcData and kRawText, whose boundaries follow the same rules; Run
  // remembers which of the two to fall back to. ScriptData has states of its own because of its
  // escapes.
  enum TState {
    kData,
    kRcData,
    kRawText,
    kScriptData,
    kPlainText,
    kTagOpen,
    kEndTagOpen,
    kTagName,
    kTextLessThan,
    kTextEndTagOpen,
    kTextEndTagName,
    kScriptLessThan,
    kScriptEndTagOpen,
    kScriptEndTagName,
    kEscapeStart,
    kEscapeStartDash,
    kEscaped,
    kEscapedDash,
    kEscapedDashDash,
    kEscapedLessThan,
    kEscapedEndTagOpen,
    kEscapedEndTagName,
    kDoubleEscapeStart,
    kDoubleEscaped,
    kDoubleEscapedDash,
    kDoubleEscapedDashDash,
    kDoubleEscapedLessThan,
    kDoubleEscapeEnd,
    kBeforeAttrName,
    kAttrName,
    kAfterAttrName,
    kBeforeAttrValue,
    kAttrValueDouble,
    kAttrValueSingle,
    kAttrValueUnquoted,
    kAfterAttrValueQuoted,
    kSelfClosingStartTag,
    kBogusComment,
    kMarkupDeclarationOpen,
    kCommentStart,
    kCommentStartDash,
    kComment,
    kCommentLessThan,
    kCommentLessThanBang,
    kCommentLessThanBangDash,
    kCommentLessThanBangDashDash,
    kCommentEndDash,
    kCommentEnd,
    kCommentEndBang,
    kDoctype,
  };

  TReferenceTokenizer(std::string_view input, bool switchStates)
      : input_(input), switch_(switchStates) {}

  static bool Letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool White(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '\r'; }
  static char Lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }
  // A name byte as the name states append it: ASCII letters lower-cased, NUL as U+FFFD.
  static void AppendNameByte(std::string& name, int c) {
    if (c == 0) {
      // These three bytes are a valid sequence, so Decoded later passes them through unchanged. As
      // the first of them is no continuation byte, it also ends an unfinished sequence before it,
      // just as the NUL would.
      name += "\xEF\xBF\xBD";
    } else {
      name += Lower(c);
    }
  }
  // The standard's UTF-8 decoder over a name's bytes, U+FFFD for each error. A name lies
  // between ASCII bytes, which end any sequence, so read alone it decodes as in the stream.
  static std::string Decoded(std::string_view bytes) {
    std::string out;
    std::size_t needed = 0;
    std::size_t seen = 0;
    int lower = 0x80;
    int upper = 0xBF;
    std::size_t from = 0;  // the first byte of the sequence being read
    // The loop runs one step past the last byte, so that a sequence cut off by the end still gives
    // its single U+FFFD.
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
      if (i == bytes.size()) {
        if (needed != 0) out += "\xEF\xBF\xBD";
        break;
      }
      const int b = static_cast<unsigned char>(bytes[i]);
      if (needed == 0) {
        from = i;
        if (b < 0x80) {
          out += static_cast<char>(b);
        } else if (b >= 0xC2 && b <= 0xDF) {
          needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
          // The narrowed bounds hold for the second byte only. They shut out overlong forms (E0,
          // F0), surrogates (ED) and values above U+10FFFF (F4). E0 80 thus gives two U+FFFD: 80
          // fails against A0 and, read again, is no valid start either.
          if (b == 0xE0) lower = 0xA0;
          if (b == 0xED) upper = 0x9F;
          needed = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
          if (b == 0xF0) lower = 0x90;
          if (b == 0xF4) upper = 0x8F;
          needed = 3;
        } else {
          out += "\xEF\xBF\xBD";
        }
        continue;
      }
      if (b < lower || b > upper) {
        // An error: the byte is read again as the start of what follows.
        needed = seen = 0;
        lower = 0x80;
        upper = 0xBF;
        out += "\xEF\xBF\xBD";
        // This cancels the loop's own ++i. A sequence is open here, so i is at least 1 and cannot
        // wrap, and with needed back at 0 the second look at the byte always moves on.
        --i;
        continue;
      }
      lower = 0x80;
      upper = 0xBF;
      if (++seen == needed) {
        // `needed` leaves out the lead byte, hence the + 1.
        out.append(bytes.substr(from, needed + 1));
        needed = seen = 0;
      }
    }
    return out;
  }
  static bool SameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
        return false;
    }
    return true;
  }

  // The text state a browser's tree builder starts after an HTML start tag.
  TState StateAfter(const std::string& name) const {
    if (name == "title" || name == "textarea") return kRcData;
    if (name == "style" || name == "xmp" || name == "iframe" || name == "noembed" ||
        name == "noframes" || name == "noscript") {
      return kRawText;
    }
    if (name == "script") return kScriptData;
    if (name == "plaintext") return kPlainText;
    return kData;
  }

  // Also called for an end tag that is only suspected inside a text. If it proves to be text,
  // nothing has to be undone: the next call replaces the pending tag.
  void StartTag(bool end, std::size_t start) {
    tag_ = TReferenceToken{};
    tag_.Kind = end ? TReferenceToken::EndTag : TReferenceToken::StartTag;
    tag_.Start = start;
  }
  void NewAttribute() {
    // Nothing marks the end of an attribute when it is read, so the one before is stored here, or
    // by EmitTag if it is the last.
    CloseAttribute();
    attrName_.clear();
    attrValue_.clear();
    inAttribute_ = true;
  }
  void CloseAttribute() {
    if (!inAttribute_) return;
    inAttribute_ = false;
    // Names are compared after decoding, so spellings that decode alike count as duplicates and
    // the first one wins: <a B=1 b=2> keeps only b with the value 1. Without the flag check above,
    // a tag with no attributes would gain an empty one.
    std::string name = Decoded(attrName_);
    for (const auto& attribute : tag_.Attributes) {
      if (attribute.first == name) return;
    }
    tag_.Attributes.emplace_back(std::move(name), attrValue_);
  }
  // The tag ends at input_[at]; returns the state to go on in.
  TState EmitTag(std::size_t at) {
    CloseAttribute();
    // Decoding has to come before the name is stored in last_ or given to StateAfter, as both rely
    // on the final form.
    tag_.Name = Decoded(tag_.Name);
    tag_.End = at;
    TState next = kData;
    if (tag_.Kind == TReferenceToken::StartTag) {
      // Only start tags set this, so a stray end tag does not change which end tag closes a later
      // text.
      last_ = tag_.Name;
      // Without switching, the reading goes on in kData after every tag, even after <script>.
      if (switch_) next = StateAfter(tag_.Name);
    } else {
      tag_.Attributes.clear();
      tag_.SelfClosing = false;
    }
    tokens_.push_back(tag_);
    return next;
  }
  void EmitMarkup(TReferenceToken::TKind kind, std::size_t at) {
    TReferenceToken token;
    token.Kind = kind;
    token.Start = markupStart_;
    token.End = at;
    tokens_.push_back(token);
  }
  // The name must match in full: after <title>, neither "</titl>" nor "</titles>" closes the text.
  bool Appropriate() const { return !last_.empty() && tag_.Name == last_; }

  // A case that does not advance i hands the same byte to another state, so it must change state_
  // or the loop would not end. At the end of input each state either returns or passes on to one
  // that does. Comments and doctypes cut by the end are still reported; tags are not.
  void Run() {
    const std::size_t size = input_.size();
    std::size_t i = 0;
    std::string buffer;        // a script's double-escape name
    TState textState = kData;  // the text state an end tag open came from
    for (;;) {
      const bool end = i >= size;
      // The end reads as -1, which matches no letter, space or sign and so falls to the else
      // branches. The cast keeps a byte FF at 255, apart from that.
      const int c = end ? -1 : static_cast<unsigned char>(input_[i]);
      // Each case consumes the byte (++i) unless it reconsumes it.
      switch (state_) {
        case kData:
          if (end) return;
          if (c == '<') {
            markupStart_ = i;
            state_ = kTagOpen;
          }
          ++i;
          break;
        case kRcData:
        case kRawText:
          if (end) return;
          if (c == '<') {
            markupStart_ = i;
            // Kept for the way back, since the kText states no longer tell which of the two texts
            // they came from.
            textState = state_;
            state_ = kTextLessThan;
          }
          ++i;
          break;
        case kScriptData:
          if (end) return;
          if (c == '<') {
            markupStart_ = i;
            state_ = kScriptLessThan;
          }
          ++i;
          break;
        case kPlainText:
          // Nothing ends plain text, so the rest of the input holds no more tokens.
          return;
        case kTagOpen:
          if (c == '!') {
            state_ = kMarkupDeclarationOpen;
            ++i;
          } else if (c == '/') {
            state_ = kEndTagOpen;
            ++i;
          } else if (Letter(c)) {
            StartTag(false, markupStart_);
            state_ = kTagName;
          } else if (c == '?') {
            state_ = kBogusComment;
          } else {
            // The byte after "<" is read again because it may open markup itself: in "<<p>" the
            // second "<" sets a new start, and the tag begins at offset 1.
            state_ = kData;  // "<" is text; reconsume
          }
          break;
        case kEndTagOpen:
          if (Letter(c)) {
            StartTag(true, markupStart_);
            state_ = kTagName;
          } else if (c == '>') {
            // "</>" vanishes without a token, while "</3>" goes on as a bogus comment that starts
            // at its "<".
            state_ = kData;
            ++i;
          } else if (end) {
            return;
          } else {
            state_ = kBogusComment;
          }
          break;
        case kTagName:
          if (end) return;  // a tag the end cuts is dropped
          if (White(c)) {
            state_ = kBeforeAttrName;
          } else if (c == '/') {
            state_ = kSelfClosingStartTag;
          } else if (c == '>') {
            state_ = EmitTag(i);
          } else {
            AppendNameByte(tag_.Name, c);
          }
          ++i;
          break;
        case kTextLessThan:
          if (c == '/') {
            buffer.clear();
            state_ = kTextEndTagOpen;
            ++i;
          } else {
            state_ = textState;
          }
          break;
        case kTextEndTagOpen:
          if (Letter(c)) {
            StartTag(true, markupStart_);
            state_ = kTextEndTagName;
          } else {
            state_ = textState;
          }
          break;
        case kTextEndTagName:
        case kScriptEndTagName:
        case kEscapedEndTagName: {
          // The three end tag names differ only in the text they return to when the name does not
          // fit.
          const TState back = state_ == kTextEndTagName     ? textState
                              : state_ == kScriptEndTagName ? kScriptData
                                                            : kEscaped;
          // White space, "/" or ">" ends the name only if it is the awaited one. With "title"
          // awaited, "</title >" goes on as a tag, while "</b>" fails here at its ">" and falls
          // through to the text again.
          if ((White(c) || c == '/' || c == '>') && Appropriate()) {
            if (White(c)) {
              state_ = kBeforeAttrName;
            } else if (c == '/') {
              state_ = kSelfClosingStartTag;
            } else {
              state_ = EmitTag(i);
            }
            ++i;
          } else if (Letter(c)) {
            tag_.Name += Lower(c);
            ++i;
          } else {
            state_ = back;  // the bytes so far were text; reconsume
          }
          break;
        }
        case kScriptLessThan:
          if (c == '/') {
            state_ = kScriptEndTagOpen;
            ++i;
          } else if (c == '!') {
            state_ = kEscapeStart;
            ++i;
          } else {
            state_ = kScriptData;
          }
          break;
        case kScriptEndTagOpen:
          if (Letter(c)) {
            StartTag(true, markupStart_);
            state_ = kScriptEndTagName;
          } else {
            state_ = kScriptData;
          }
          break;
        case kEscapeStart:
          if (c == '-') {
            state_ = kEscapeStartDash;
            ++i;
          } else {
            state_ = kScriptData;
          }
          break;
        case kEscapeStartDash:
          if (c == '-') {
            // The two dashes of "<!--" already count towards a closing "-->", so "<!-->" leads
            // straight back to plain script data.
            state_ = kEscapedDashDash;
            ++i;
          } else {
            state_ = kScriptData;
          }
          break;
        case kEscaped:
        case kEscapedDash:
        case kEscapedDashDash:
          if (end) return;
          if (c == '-') {
            // Any further dash stays in the dash-dash state, so "--->" closes the escape as well.
            state_ = state_ == kEscaped ? kEscapedDash : kEscapedDashDash;
          } else if (c == '<') {
            markupStart_ = i;
            state_ = kEscapedLessThan;
          } else if (c == '>' && state_ == kEscapedDashDash) {
            state_ = kScriptData;
          } else {
            state_ = kEscaped;
          }
          ++i;
          break;
        case kEscapedLessThan:
          if (c == '/') {
            state_ = kEscapedEndTagOpen;
            ++i;
          } else if (Letter(c)) {
            // A letter after "<" inside an escape may begin a nested "<script". It is read again
            // so that the buffer holds the whole name.
            buffer.clear();
            state_ = kDoubleEscapeStart;
          } else {
            state_ = kEscaped;
          }
          break;
        case kEscapedEndTagOpen:
          if (Letter(c)) {
            StartTag(true, markupStart_);
            state_ = kEscapedEndTagName;
          } else {
            state_ = kEscaped;
          }
          break;
        case kDoubleEscapeStart:
        case kDoubleEscapeEnd:
          if (White(c) || c == '/' || c == '>') {
            // In "<!--<script></script>", the first name switches to double-escaped and the second
            // back to escaped, and neither gives a token. Only a further "</script>" ends the
            // element. Any other name leaves the level as it was.
            const bool script = buffer == "script";
            if (state_ == kDoubleEscapeStart) {
              state_ = script ? kDoubleEscaped : kEscaped;
            } else {
              state_ = script ? kEscaped : kDoubleEscaped;
            }
            ++i;
          } else if (Letter(c)) {
            buffer += Lower(c);
            ++i;
          } else {
            state_ = state_ == kDoubleEscapeStart ? kEscaped : kDoubleEscaped;
          }
          break;
        case kDoubleEscaped:
        case kDoubleEscapedDash:
        case kDoubleEscapedDashDash:
          if (end) return;
          if (c == '-') {
            state_ = state_ == kDoubleEscaped ? kDoubleEscapedDash : kDoubleEscapedDashDash;
          } else if (c == '<') {
            // markupStart_ is not set here, since no tag can begin in double-escaped text.
            state_ = kDoubleEscapedLessThan;
          } else if (c == '>' && state_ == kDoubleEscapedDashDash) {
            state_ = kScriptData;
          } else {
            state_ = kDoubleEscaped;
          }
          ++i;
          break;
        case kDoubleEscapedLessThan:
          if (c == '/') {
            buffer.clear();
            state_ = kDoubleEscapeEnd;
            ++i;
          } else {
            state_ = kDoubleEscaped;
          }
          break;
        case kBeforeAttrName:
          if (White(c)) {
            ++i;
          } else if (c == '/' || c == '>' || end) {
            // These are left to kAfterAttrName, so that no attribute is opened for them.
            state_ = kAfterAttrName;
          } else {
            NewAttribute();
            if (c == '=') {
              // A "=" where a name should begin belongs to the name: <a =b> has an attribute "=b"
              // with an empty value.
              attrName_ += '=';
              ++i;
            }
            state_ = kAttrName;
          }
          break;
        case kAttrName:
          if (White(c) || c == '/' || c == '>' || end) {
            state_ = kAfterAttrName;
          } else if (c == '=') {
            state_ = kBeforeAttrValue;
            ++i;
          } else {
            AppendNameByte(attrName_, c);
            ++i;
          }
          break;
        // The attribute is still open here, so in <a b = c> the "=" after the space gives its
        // value to b. It is stored only when another name begins or the tag ends.
        case kAfterAttrName:
          if (end) return;
          if (White(c)) {
            ++i;
          } else if (c == '/') {
            state_ = kSelfClosingStartTag;
            ++i;
          } else if (c == '=') {
            state_ = kBeforeAttrValue;
            ++i;
          } else if (c == '>') {
            state_ = EmitTag(i);
            ++i;
          } else {
            NewAttribute();
            state_ = kAttrName;
          }
          break;
        case kBeforeAttrValue:
          if (White(c)) {
            ++i;
          } else if (c == '"') {
            state_ = kAttrValueDouble;
            ++i;
          } else if (c == '\'') {
            state_ = kAttrValueSingle;
            ++i;
          } else if (c == '>') {
            // <a b=> ends the tag, and b keeps an empty value.
            state_ = EmitTag(i);
            ++i;
          } else {
            state_ = kAttrValueUnquoted;
          }
          break;
        case kAttrValueDouble:
        case kAttrValueSingle:
          if (end) return;
          if (c == (state_ == kAttrValueDouble ? '"' : '\'')) {
            state_ = kAfterAttrValueQuoted;
          } else {
            attrValue_ += static_cast<char>(c);
          }
          ++i;
          break;
        // A "/" does not end an unquoted value: <a href=x/> has the value "x/" and is not
        // self-closing.
        case kAttrValueUnquoted:
          if (end) return;
          if (White(c)) {
            state_ = kBeforeAttrName;
          } else if (c == '>') {
            state_ = EmitTag(i);
          } else {
            attrValue_ += static_cast<char>(c);
          }
          ++i;
          break;
        case kAfterAttrValueQuoted:
          if (end) return;
          if (White(c)) {
            state_ = kBeforeAttrName;
            ++i;
          } else if (c == '/') {
            state_ = kSelfClosingStartTag;
            ++i;
          } else if (c == '>') {
            state_ = EmitTag(i);
            ++i;
          } else {
            // A missing space is forgiven: <a b="1"c="2"> has two attributes.
            state_ = kBeforeAttrName;
          }
          break;
        case kSelfClosingStartTag:
          if (end) return;
          if (c == '>') {
            tag_.SelfClosing = true;
            state_ = EmitTag(i);
            ++i;
          } else {
            // A "/" not followed at once by ">" only separates: <a/b> is a tag with the attribute
            // b. The byte is read again so that it can begin a name.
            state_ = kBeforeAttrName;
          }
          break;
        case kBogusComment:
          if (end) {
            // size - 1 cannot wrap, because a "<" has been read before this state is reached.
            EmitMarkup(TReferenceToken::Comment, size - 1);
            return;
          }
          if (c == '>') {
            EmitMarkup(TReferenceToken::Comment, i);
            state_ = kData;
          }
          ++i;
          break;
        case kMarkupDeclarationOpen:
          // substr cuts its result at the end of the input, so a tail too short simply compares
          // unequal. i is at most size here, which substr accepts.
          if (input_.substr(i, 2) == "--") {
            state_ = kCommentStart;
            i += 2;
          } else if (SameFolded(input_.substr(i, 7), "doctype")) {
            state_ = kDoctype;
            i += 7;
          } else {
            // A CDATA section lands here too, so "<![CDATA[a>b]]>" ends at its first ">".
            state_ = kBogusComment;
          }
          break;
        case kCommentStart:
        case kCommentStartDash:
          if (c == '-') {
            // "<!-->" and "<!--->" are therefore whole comments, while a second dash leads to
            // kCommentEnd.
            state_ = state_ == kCommentStart ? kCommentStartDash : kCommentEnd;
            ++i;
          } else if (c == '>') {
            EmitMarkup(TReferenceToken::Comment, i);
            state_ = kData;
            ++i;
          } else {
            state_ = kComment;
          }
          break;
        case kComment:
          if (end) {
            EmitMarkup(TReferenceToken::Comment, size - 1);
            return;
          }
          if (c == '<') {
            state_ = kCommentLessThan;
          } else if (c == '-') {
            state_ = kCommentEndDash;
          }
          ++i;
          break;
        // The states from here to kCommentLessThanBangDashDash follow a "<!--" inside a comment.
        // Its dashes count towards the close, so "<!--a<!-->" is one comment that ends at offset
        // 9.
        case kCommentLessThan:
          if (c == '!') {
            state_ = kCommentLessThanBang;
            ++i;
          } else if (c == '<') {
            ++i;
          } else {
            state_ = kComment;
          }
          break;
        case kCommentLessThanBang:
          if (c == '-') {
            state_ = kCommentLessThanBangDash;
            ++i;
          } else {
            state_ = kComment;
          }
          break;
        case kCommentLessThanBangDash:
          if (c == '-') {
            state_ = kCommentLessThanBangDashDash;
            ++i;
          } else {
            // One dash has been read, so the byte is judged as the one after a single dash.
            state_ = kCommentEndDash;
          }
          break;
        case kCommentLessThanBangDashDash:
          state_ = kCommentEnd;
          break;
        case kCommentEndDash:
          if (end) {
            EmitMarkup(TReferenceToken::Comment, size - 1);
            return;
          }
          if (c == '-') {
            state_ = kCommentEnd;
            ++i;
          } else {
            state_ = kComment;
          }
          break;
        case kCommentEnd:
          if (end) {
            EmitMarkup(TReferenceToken::Comment, size - 1);
            return;
          }
          if (c == '>') {
            EmitMarkup(TReferenceToken::Comment, i);
            state_ = kData;
          } else if (c == '!') {
            state_ = kCommentEndBang;
          } else if (c != '-') {
            state_ = kComment;
            // This break skips the ++i below, so kComment reads the byte again; a "<" there must
            // still be noticed. A dash does advance but stays in this state, so "--->" closes the
            // comment.
            break;
          }
          ++i;
          break;
        // "--!>" closes a comment like "-->". A dash after the "!" counts as the first of a new
        // close.
        case kCommentEndBang:
          if (end) {
            EmitMarkup(TReferenceToken::Comment, size - 1);
            return;
          }
          if (c == '-') {
            state_ = kCommentEndDash;
            ++i;
          } else if (c == '>') {
            EmitMarkup(TReferenceToken::Comment, i);
            state_ = kData;
            ++i;
          } else {
            state_ = kComment;
          }
          break;
        case kDoctype:  // every doctype state ends at the first ">"
          if (end) {
            EmitMarkup(TReferenceToken::Doctype, size - 1);
            return;
          }
          if (c == '>') {
            EmitMarkup(TReferenceToken::Doctype, i);
            state_ = kData;
          }
          ++i;
          break;
      }
    }
  }

  // A view only: the caller's bytes must live until Read returns. The tokens own their strings and
  // do not depend on them afterwards.
  std::string_view input_;
  bool switch_;
  TState state_ = kData;
  // Name of the last finished start tag, or the one given to Read until there is one.
  std::string last_;
  // Offset of the "<" that may open markup. It is set before anything is known about what follows,
  // since tags and comments are recognised only some bytes later.
  std::size_t markupStart_ = 0;
  TReferenceToken tag_;
  // True from NewAttribute until CloseAttribute; it keeps an attribute from being stored twice.
  bool inAttribute_ = false;
  // Holds the name as AppendNameByte left it, not yet decoded; CloseAttribute decodes it as a
  // whole, since a sequence spans several bytes.
  std::string attrName_;
  std::string attrValue_;
  std::vector<TReferenceToken> tokens_;
};

}  // namespace veq::fuzz
