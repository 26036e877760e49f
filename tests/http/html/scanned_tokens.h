#pragma once
// The tokens the HTML scanner finds in a whole body read from one text state, driven as the
// parser drives it but, like a bare tokenizer, with no change of text state after a start tag:
// what tests and fuzz targets compare with another reading of the same bytes. Character runs
// are the bytes between markup ("</>" and a tag the end cuts make no token and split no run).
// Read as foreign content, CDATA sections are open and each is a character run of its own: the
// bytes between its opener and its "]]>" (or the body's end), when there are any.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/html/parsing_context.h"

namespace veq::test {

struct TScannedToken {
  enum TKind { Character, StartTag, EndTag, Comment, Doctype } Kind = Character;
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;  // first of each name only
  bool SelfClosing = false;
  std::int32_t Start = 0;               // the first byte
  std::int32_t End = 0;                 // the last byte
  std::string Text;                     // of a character run, as the bytes are
  TTextState State = TTextState::Data;  // the state a character run was read in
  bool Cdata = false;                   // a character run of a CDATA section
  bool Utf8 = true;                     // read while the page encoding was UTF-8
};

inline std::vector<TScannedToken> ScanTokens(const std::string& body, TTextState state,
                                             const std::string& lastStartTag,
                                             bool foreign = false) {
  const auto context = std::make_shared<TParsingContext>(body, TEncoding::Utf8());
  TParsingContext& c = *context;
  const THtmlNameSet every = THtmlNameSet::Every();
  std::vector<TScannedToken> tokens;
  TScannedToken run;
  std::int32_t textFrom = 0;
  bool utf8 = true;
  const auto addText = [&](std::int32_t to) {
    if (run.Text.empty()) run.Start = textFrom;
    run.Text.append(body, static_cast<std::size_t>(textFrom),
                    static_cast<std::size_t>(to - textFrom));
    run.End = to - 1;
  };
  const auto flush = [&] {
    if (!run.Text.empty()) tokens.push_back(run);
    run = TScannedToken{};
  };
  const auto addMarkup = [&](TScannedToken::TKind kind) {
    TScannedToken token;
    token.Kind = kind;
    token.Utf8 = utf8;
    token.Start = c.LastScan().StartIdx;
    token.End = c.CurrentIndex();
    const TTagScan& scan = c.LastScan();
    if (kind == TScannedToken::StartTag || kind == TScannedToken::EndTag) {
      token.Name = scan.Name;
      token.Start = scan.StartIdx;
      token.End = scan.EndIdx;
    }
    if (kind == TScannedToken::StartTag) {
      token.SelfClosing = scan.TagType == TTagType::Void;
      for (std::int32_t i = 0; i < scan.AttrCount; ++i) {
        const std::string& name = scan.AttrNames[static_cast<std::size_t>(i)];
        bool duplicate = false;
        for (const auto& attribute : token.Attributes) duplicate |= attribute.first == name;
        if (!duplicate) {
          token.Attributes.emplace_back(name, scan.AttrValues[static_cast<std::size_t>(i)]);
        }
      }
    }
    tokens.push_back(std::move(token));
  };
  for (;;) {
    if (state != TTextState::Data) {
      run.State = state;
      if (!c.SeekTextEnd(state, lastStartTag, every)) break;
      addText(c.LastScan().StartIdx);
      flush();
      addMarkup(TScannedToken::EndTag);
      textFrom = c.LastScan().EndIdx + 1;
      state = TTextState::Data;
      continue;
    }
    if (!c.SkipTo('<')) break;
    const std::int32_t at = c.CurrentIndex();
    // A meta tag's charset holds from the tag after it.
    utf8 = c.GetPageEncoding().IsUtf8();
    const TMarkup markup = c.ScanMarkup(every, foreign);
    if (markup == TMarkup::Text) continue;
    addText(at);
    if (markup != TMarkup::Nothing) {
      flush();
      const TTagScan& scan = c.LastScan();
      constexpr std::string_view kCdataOpener = "<![CDATA[";
      if (markup == TMarkup::Comment && foreign &&
          body.compare(static_cast<std::size_t>(at), 9, kCdataOpener) == 0) {
        const std::int32_t last = c.CurrentIndex();
        const bool closed =
            last >= at + 11 && body.compare(static_cast<std::size_t>(last - 2), 3, "]]>") == 0;
        TScannedToken section;
        section.Cdata = true;
        section.Start = at + 9;
        section.End = closed ? last - 3 : last;
        section.Text = body.substr(static_cast<std::size_t>(section.Start),
                                   static_cast<std::size_t>(section.End + 1 - section.Start));
        // An empty section holds no characters: a tokenizer emits nothing for it.
        if (!section.Text.empty()) tokens.push_back(std::move(section));
      } else if (markup == TMarkup::Comment || scan.Tag == THtmlTag::Xml) {
        // The XML declaration is a bogus comment that the scanner reads for the page encoding.
        TScannedToken comment;
        comment.Kind = TScannedToken::Comment;
        comment.Start = at;
        comment.End = c.CurrentIndex();
        tokens.push_back(std::move(comment));
      } else if (scan.Tag == THtmlTag::Doctype) {
        addMarkup(TScannedToken::Doctype);
      } else {
        addMarkup(scan.TagType == TTagType::EndTag ? TScannedToken::EndTag
                                                   : TScannedToken::StartTag);
      }
    }
    textFrom = c.CurrentIndex() + 1;
  }
  if (textFrom < static_cast<std::int32_t>(body.size())) {
    run.State = state;
    addText(static_cast<std::int32_t>(body.size()));
  }
  flush();
  return tokens;
}

}  // namespace veq::test
